#include "core/launcher_image.h"

#include <algorithm>
#include <cstring>

#include "stored_command.h"

namespace {

constexpr uint16_t machine_i386 = 0x14c;
constexpr uint16_t pe32_magic = 0x10b;
constexpr size_t certificate_directory = 4;
constexpr size_t default_filler_start = 48;  // two spaces, then '#'
const std::string rebuild = "; give a launcher.exe as built, or rebuild it";
const std::string not_a_launcher =
    ": not a launcher, or one built otherwise; stamp a launcher.exe built by this project";
// Release 1.0.0 kept the area in a section of this name; later launchers
// keep it in .data (command_section_name).
constexpr char command_section_name_1_0[] = ".command";

bool fits(const Bytes& file, size_t at, size_t length)
{
    return at <= file.size() && length <= file.size() - at;
}

LauncherImage refuse(std::string reason)
{
    LauncherImage image;
    image.error = std::move(reason);
    return image;
}

std::string describe_data(const Section& section)
{
    return std::to_string(section.raw_size) + " bytes at " + hex(section.raw_offset);
}

// Why the sections' raw data cannot be stamped safely, or "": each lies
// after the headers and within the file, and no two overlap, so that
// writing the area or cutting the certificate table touches nothing else.
// (Sections with no raw data take no room in the file.)
std::string section_layout_fault(const Bytes& file, const LauncherImage& image, size_t table_end)
{
    size_t headers_end = std::max(image.headers_size, table_end);
    std::vector<const Section*> in_file;
    for (const Section& section : image.sections) {
        if (section.raw_size == 0) continue;
        if (!fits(file, section.raw_offset, section.raw_size))
            return "truncated: the data of section " + section.name + " (" +
                   describe_data(section) + ") runs past the end of the file (" +
                   std::to_string(file.size()) + " bytes)" + rebuild;
        if (section.raw_offset < headers_end)
            return "the data of section " + section.name + " (" + describe_data(section) +
                   ") overlaps the PE headers, which end at " + hex(headers_end) + rebuild;
        in_file.push_back(&section);
    }
    std::sort(in_file.begin(), in_file.end(),
              [](const Section* a, const Section* b) { return a->raw_offset < b->raw_offset; });
    for (size_t i = 1; i < in_file.size(); ++i) {
        const Section& before = *in_file[i - 1];
        const Section& after = *in_file[i];
        if (after.raw_offset - before.raw_offset < before.raw_size)
            return "the data of sections " + before.name + " (" + describe_data(before) + ") and " +
                   after.name + " (" + describe_data(after) +
                   ") overlap, so stamping one would change the other" + rebuild;
    }
    return "";
}

// Why a signed file's certificate table cannot be cut off safely, or "":
// it must share no byte with the headers or any section's data.
std::string certificate_table_fault(const LauncherImage& image, size_t table_end)
{
    size_t start = image.certificate_offset, size = image.certificate_size;
    auto overlaps = [&](size_t offset, size_t length) {
        return offset < start ? start - offset < length : offset - start < size;
    };
    std::string names = std::to_string(size) + " bytes at " + hex(start);
    if (overlaps(0, std::max(image.headers_size, table_end)))
        return "damaged certificate table: its directory entry names " + names +
               ", which overlap the PE headers" + rebuild;
    for (const Section& section : image.sections)
        if (section.raw_size != 0 && overlaps(section.raw_offset, section.raw_size))
            return "damaged certificate table: its directory entry names " + names +
                   ", which overlap the data of section " + section.name + " (" +
                   describe_data(section) + ")" + rebuild;
    return "";
}

}  // namespace

uint32_t read_u16(const Bytes& file, size_t at)
{
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8;
}

uint32_t read_u32(const Bytes& file, size_t at)
{
    return read_u16(file, at) | read_u16(file, at + 2) << 16;
}

void write_u32(Bytes& file, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::string hex(uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

std::string LauncherImage::region_of(size_t at) const
{
    if (at < headers_size) return "headers";
    for (const Section& section : sections)
        if (at >= section.raw_offset && at - section.raw_offset < section.raw_size)
            return section.name;
    return "";
}

LauncherImage read_launcher_image(const Bytes& file)
{
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z')
        return refuse("not a Windows executable (no MZ signature)" + rebuild);
    if (!fits(file, 0x3c, 4))
        return refuse("truncated: " + std::to_string(file.size()) +
                      " bytes end inside the DOS header" + rebuild);
    size_t pe = read_u32(file, 0x3c);
    if (!fits(file, pe, 4 + 20))
        return refuse("truncated: the PE header at " + hex(pe) + " lies past the end of the file" +
                      rebuild);
    if (std::memcmp(&file[pe], "PE\0\0", 4) != 0)
        return refuse("not a PE image (no PE signature at " + hex(pe) + ")" + rebuild);

    size_t header = pe + 4;
    uint32_t machine = read_u16(file, header);
    if (machine != machine_i386)
        return refuse("not a 32-bit x86 image (machine " + hex(machine) +
                      "); a launcher is built for i386");
    size_t section_count = read_u16(file, header + 2);
    size_t optional_size = read_u16(file, header + 16);
    size_t optional = header + 20;
    if (!fits(file, optional, optional_size))
        return refuse("truncated: the optional header runs past the end of the file" + rebuild);
    if (optional_size < 96)
        return refuse("the optional header is " + std::to_string(optional_size) +
                      " bytes, too short for a PE32 image" + rebuild);
    uint32_t magic = read_u16(file, optional);
    if (magic != pe32_magic)
        return refuse("not a PE32 image (optional header magic " + hex(magic) +
                      "); a launcher is a 32-bit PE32 program");

    LauncherImage image;
    image.checksum_offset = optional + 64;
    image.headers_size = read_u32(file, optional + 60);
    size_t directory_count = read_u32(file, optional + 92);
    size_t certificate_entry = optional + 96 + 8 * certificate_directory;
    if (directory_count > certificate_directory &&
        certificate_entry + 8 <= optional + optional_size) {
        image.certificate_entry_offset = certificate_entry;
        image.certificate_offset = read_u32(file, certificate_entry);
        image.certificate_size = read_u32(file, certificate_entry + 4);
    }

    size_t table = optional + optional_size;
    if (!fits(file, table, section_count * 40))
        return refuse("truncated: the section table runs past the end of the file" + rebuild);
    size_t table_end = table + section_count * 40;
    for (size_t i = 0; i < section_count; ++i) {
        size_t entry = table + 40 * i;
        const char* name = reinterpret_cast<const char*>(&file[entry]);
        image.sections.push_back({std::string(name, strnlen(name, 8)), read_u32(file, entry + 20),
                                  read_u32(file, entry + 16), read_u32(file, entry + 8)});
    }
    // The area's section: .command where there is one (the 1.0.0 layout),
    // else .data. Since .data is a common name, an area there counts only
    // when it is one that stamping writes: below.
    auto named = [&](const char* wanted) {
        return std::find_if(image.sections.begin(), image.sections.end(),
                            [&](const Section& s) { return s.name == wanted; });
    };
    auto found = named(command_section_name_1_0);
    bool first_layout = found != image.sections.end();
    if (!first_layout) found = named(command_section_name);
    if (found == image.sections.end())
        return refuse("no command area (no " + std::string(command_section_name) + " or " +
                      command_section_name_1_0 + " section)" + not_a_launcher);
    const Section* command = &*found;
    size_t command_size = std::min(command->raw_size, command->virtual_size);
    if (command_size < size_t(command_area_size))
        return refuse("the " + command->name + " section holds " + std::to_string(command_size) +
                      " bytes, fewer than the " + std::to_string(command_area_size) +
                      " of a command area" + rebuild);
    if (command->raw_offset < table_end)
        return refuse("the command area at " + hex(command->raw_offset) +
                      " overlaps the PE headers, which stamping would overwrite" + rebuild);
    image.area_offset = command->raw_offset;

    if (image.is_signed() && (image.certificate_offset < command->raw_offset + command_area_size ||
                              !fits(file, image.certificate_offset, image.certificate_size)))
        return refuse("damaged certificate table: its directory entry names " +
                      std::to_string(image.certificate_size) + " bytes at " +
                      hex(image.certificate_offset) + ", which do not lie after the command area " +
                      "within the file (" + std::to_string(file.size()) + " bytes)" + rebuild);

    // The checks above find the area; these make sure that writing it, or
    // cutting the certificate table, changes no other part of the file.
    if (std::string fault = section_layout_fault(file, image, table_end); !fault.empty())
        return refuse(fault);

    // Whether a .data area is one that stamping wrote, once its bytes are
    // known to be its own.
    if (!first_layout) {
        auto begin = file.begin() + std::ptrdiff_t(image.area_offset);
        auto end = begin + command_area_size;
        auto nul = std::find(begin, end, '\0');
        if (nul == end)
            return refuse("no command area (no NUL in the first " +
                          std::to_string(command_area_size) + " bytes of the " + command->name +
                          " section)" + not_a_launcher);
        Bytes stamped = area_bytes_for(std::string(begin, nul));
        auto differs = std::mismatch(begin, end, stamped.begin()).first;
        if (differs != end)
            return refuse("no command area (the " + command->name + " section holds " +
                          hex(*differs) + " at offset " + std::to_string(differs - begin) +
                          ", after its first NUL, where a launcher holds " +
                          hex(stamped[size_t(differs - begin)]) + ")" + not_a_launcher);
    }

    if (image.is_signed())
        if (std::string fault = certificate_table_fault(image, table_end); !fault.empty())
            return refuse(fault);
    image.found = true;
    return image;
}

bool read_stored_command_in(const Bytes& file, const LauncherImage& image, std::string& command,
                            std::string& error)
{
    auto begin = file.begin() + std::ptrdiff_t(image.area_offset);
    auto end = begin + command_area_size;
    auto nul = std::find(begin, end, '\0');
    if (nul == end) {
        error = "damaged command area: no NUL ends it within its " +
                std::to_string(command_area_size) +
                " bytes, so the launcher starts nothing; give it a command with set";
        return false;
    }
    command.assign(begin, nul);
    return true;
}

Bytes area_bytes_for(const std::string& command)
{
    const char* default_area = stored_command;  // the launcher's own default area
    Bytes area(default_area, default_area + command_area_size);
    std::copy(command.begin(), command.end(), area.begin());
    for (size_t i = command.size(); i < default_filler_start; ++i) area[i] = '\0';
    area[command.size()] = '\0';
    return area;
}

void stamp_command(Bytes& file, const LauncherImage& image, const std::string& command)
{
    Bytes bytes = area_bytes_for(command);
    std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(image.area_offset));
    if (read_u32(file, image.checksum_offset) != 0)
        write_u32(file, image.checksum_offset, pe_checksum(file, image.checksum_offset));
}

bool remove_certificate_table(Bytes& file, LauncherImage& image, std::string& error)
{
    if (image.certificate_offset + image.certificate_size != file.size()) {
        error = "the certificate table (" + std::to_string(image.certificate_size) + " bytes at " +
                hex(image.certificate_offset) + ") does not end the file, so it cannot be cut " +
                "off without other bytes; stamp the unsigned launcher, then sign it";
        return false;
    }
    file.resize(image.certificate_offset);
    write_u32(file, image.certificate_entry_offset, 0);
    write_u32(file, image.certificate_entry_offset + 4, 0);
    image.certificate_offset = image.certificate_size = 0;
    if (read_u32(file, image.checksum_offset) != 0)
        write_u32(file, image.checksum_offset, pe_checksum(file, image.checksum_offset));
    return true;
}

uint32_t pe_checksum(const Bytes& file, size_t checksum_offset)
{
    // The field is taken as zero byte by byte, since e_lfanew, and so the
    // field, need not be even.
    auto byte_at = [&](size_t at) {
        bool counted = at < file.size() && (at < checksum_offset || at - checksum_offset >= 4);
        return counted ? uint32_t(file[at]) : 0u;
    };
    uint64_t sum = 0;
    for (size_t at = 0; at < file.size(); at += 2) {
        sum += byte_at(at) | byte_at(at + 1) << 8;
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    return uint32_t(sum) + uint32_t(file.size());
}
