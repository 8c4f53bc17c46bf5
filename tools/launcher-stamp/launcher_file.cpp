#include "launcher_file.h"

#include <algorithm>
#include <cstring>

#include "stored_command.h"

namespace {

constexpr uint16_t machine_i386 = 0x14c;
constexpr uint16_t pe32_magic = 0x10b;
constexpr size_t certificate_directory = 4;
constexpr size_t default_filler_start = 48;  // two spaces, then '#'

bool fits(const Bytes& file, size_t at, size_t length)
{
    return at <= file.size() && length <= file.size() - at;
}

std::string hex(uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

CommandArea refuse(std::string reason)
{
    CommandArea area;
    area.error = std::move(reason);
    return area;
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

CommandArea find_command_area(const Bytes& file)
{
    const std::string rebuild = "; give a launcher.exe as built, or rebuild it";
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z')
        return refuse("not a Windows executable (no MZ signature)" + rebuild);
    if (!fits(file, 0x3c, 4))
        return refuse("truncated: " + std::to_string(file.size()) +
                      " bytes end inside the DOS header" + rebuild);
    size_t pe = read_u32(file, 0x3c);
    if (!fits(file, pe, 4 + 20))
        return refuse("truncated: the PE header at " + hex(uint32_t(pe)) +
                      " lies past the end of the file" + rebuild);
    if (std::memcmp(&file[pe], "PE\0\0", 4) != 0)
        return refuse("not a PE image (no PE signature at " + hex(uint32_t(pe)) + ")" + rebuild);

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

    CommandArea area;
    area.checksum_offset = optional + 64;
    size_t directory_count = read_u32(file, optional + 92);
    size_t certificate_entry = optional + 96 + 8 * certificate_directory;
    if (directory_count > certificate_directory &&
        certificate_entry + 8 <= optional + optional_size)
        area.signed_with_certificate = read_u32(file, certificate_entry + 4) != 0;

    size_t sections = optional + optional_size;
    if (!fits(file, sections, section_count * 40))
        return refuse("truncated: the section table runs past the end of the file" + rebuild);
    for (size_t i = 0; i < section_count; ++i) {
        size_t section = sections + 40 * i;
        if (std::memcmp(&file[section], command_section_name, 8) != 0) continue;
        uint32_t virtual_size = read_u32(file, section + 8);
        uint32_t raw_size = read_u32(file, section + 16);
        uint32_t raw_offset = read_u32(file, section + 20);
        if (std::min(virtual_size, raw_size) < uint32_t(command_area_size))
            return refuse("the .command section holds " +
                          std::to_string(std::min(virtual_size, raw_size)) +
                          " bytes, fewer than the " + std::to_string(command_area_size) +
                          " of a command area" + rebuild);
        if (raw_offset < sections + section_count * 40)
            return refuse("the command area at " + hex(raw_offset) +
                          " overlaps the PE headers, which stamping would overwrite" + rebuild);
        if (!fits(file, raw_offset, command_area_size))
            return refuse("truncated: the command area at " + hex(raw_offset) +
                          " runs past the end of the file (" + std::to_string(file.size()) +
                          " bytes)" + rebuild);
        area.found = true;
        area.offset = raw_offset;
        return area;
    }
    return refuse(
        "no command area (no .command section): not a launcher, or one built "
        "otherwise; stamp a launcher.exe built by this project");
}

bool read_command_in_file(const Bytes& file, const CommandArea& area, std::string& command,
                          std::string& error)
{
    auto begin = file.begin() + std::ptrdiff_t(area.offset);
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

std::string check_command(const std::string& command, bool allow_unquoted)
{
    if (command.size() > size_t(stored_command_capacity))
        return "the command is " + std::to_string(command.size()) +
               " bytes long, more than the limit of " + std::to_string(stored_command_capacity) +
               " bytes; shorten it";
    if (size_t nul = command.find('\0'); nul != std::string::npos)
        return "the command holds a NUL byte at offset " + std::to_string(nul) +
               ", which would end it there; remove it";
    if (allow_unquoted || command.empty() || command[0] == '"') return "";

    // The program path runs to the first program extension that ends a
    // word; a blank before that means WinExec would try a shorter path.
    std::string lower = command;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    size_t path_end = std::string::npos;
    for (const char* extension : {".exe", ".com", ".bat", ".cmd"}) {
        for (size_t at = lower.find(extension); at != std::string::npos;
             at = lower.find(extension, at + 1)) {
            size_t after = at + 4;
            if (after == lower.size() || lower[after] == ' ' || lower[after] == '\t') {
                path_end = std::min(path_end, after);
                break;
            }
        }
    }
    if (path_end == std::string::npos) return "";
    std::string path = command.substr(0, path_end);
    if (path.find_first_of(" \t") == std::string::npos) return "";
    return "the program path \"" + path +
           "\" holds a blank but is not quoted, so Windows may start the program named by its "
           "first word instead; put the path in double quotes, or pass --allow-unquoted";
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

void stamp_command(Bytes& file, const CommandArea& area, const std::string& command)
{
    Bytes bytes = area_bytes_for(command);
    std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(area.offset));
    if (read_u32(file, area.checksum_offset) != 0)
        write_u32(file, area.checksum_offset, pe_checksum(file, area.checksum_offset));
}

uint32_t pe_checksum(const Bytes& file, size_t checksum_offset)
{
    uint64_t sum = 0;
    for (size_t at = 0; at < file.size(); at += 2) {
        if (at >= checksum_offset && at < checksum_offset + 4) continue;
        uint32_t word =
            uint32_t(file[at]) | (at + 1 < file.size() ? uint32_t(file[at + 1]) << 8 : 0u);
        sum += word;
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    return uint32_t(sum) + uint32_t(file.size());
}
