#include "core/launcher_image.h"

#include <algorithm>

#include "stored_command.h"

namespace {

constexpr size_t default_filler_start = 48;  // two spaces, then '#'
// Release 1.0.0 kept the area in a section of this name; later launchers
// keep it in .data (command_section_name).
constexpr char command_section_name_1_0[] = ".command";

// Whether the sections' raw data can be stamped safely: each lies after
// the headers and within the file, and no two overlap, so that writing the
// area or cutting the certificate table touches nothing else. (Sections
// with no raw data take no room in the file.)
Status check_section_layout(const Bytes& file, const LauncherImage& image, size_t table_end)
{
    size_t headers_end = std::max(image.headers_size, table_end);
    std::vector<const PeSection*> in_file;
    for (const PeSection& section : image.sections) {
        if (section.raw_size == 0) continue;
        Facts data{.name = section.name, .offset = section.raw_offset, .size = section.raw_size};
        if (!fits(file.size(), section.raw_offset, section.raw_size)) {
            data.value = file.size();
            return failure(Code::section_data_past_end, data);
        }
        if (section.raw_offset < headers_end) {
            data.value = headers_end;
            return failure(Code::section_overlaps_headers, data);
        }
        in_file.push_back(&section);
    }
    std::sort(in_file.begin(), in_file.end(),
              [](const PeSection* a, const PeSection* b) { return a->raw_offset < b->raw_offset; });
    for (size_t i = 1; i < in_file.size(); ++i) {
        const PeSection& before = *in_file[i - 1];
        const PeSection& after = *in_file[i];
        if (after.raw_offset - before.raw_offset < before.raw_size)
            return failure(Code::sections_overlap, {.name = before.name,
                                                    .other_name = after.name,
                                                    .offset = before.raw_offset,
                                                    .size = before.raw_size,
                                                    .other_offset = after.raw_offset,
                                                    .other_size = after.raw_size});
    }
    return {};
}

// Whether a signed file's certificate table can be cut off safely: it
// must share no byte with the headers or any section's data.
Status check_certificate_table_place(const LauncherImage& image, size_t table_end)
{
    size_t start = image.certificate_offset, size = image.certificate_size;
    auto overlaps = [&](size_t offset, size_t length) {
        return offset < start ? start - offset < length : offset - start < size;
    };
    if (overlaps(0, std::max(image.headers_size, table_end)))
        return failure(Code::certificate_overlaps_headers, {.offset = start, .size = size});
    for (const PeSection& section : image.sections)
        if (section.raw_size != 0 && overlaps(section.raw_offset, section.raw_size))
            return failure(Code::certificate_overlaps_section, {.name = section.name,
                                                                .offset = start,
                                                                .size = size,
                                                                .other_offset = section.raw_offset,
                                                                .other_size = section.raw_size});
    return {};
}

// Why a .data area is not one that stamping wrote, or nothing when it is:
// the bytes after its first NUL must be those of area_bytes_for().
std::optional<Error> area_not_as_stamped(const Bytes& file, const LauncherImage& image,
                                         const std::string& section)
{
    auto begin = file.begin() + std::ptrdiff_t(image.area_offset);
    auto end = begin + command_area_size;
    auto nul = std::find(begin, end, '\0');
    Bytes stamped = area_bytes_for(std::string(begin, nul));
    auto differs = std::mismatch(begin, end, stamped.begin()).first;
    if (differs == end) return std::nullopt;
    size_t at = size_t(differs - begin);
    return failure(Code::area_not_stamped,
                   {.name = section, .offset = at, .value = *differs, .limit = stamped[at]});
}

}  // namespace

Result<LauncherImage> read_launcher_image(const Bytes& file)
{
    Result<PeHeaders> headers = read_pe_headers(BytesInMemory(file));
    if (!headers) return headers.error();
    LauncherImage image;
    image.pe = std::move(*headers);
    const PeHeaders& pe = image.pe;
    if (pe.machine != machine_i386) return failure(Code::not_i386, {.value = pe.machine});
    if (pe.magic != pe32_magic) return failure(Code::not_pe32, {.value = pe.magic});
    if (!pe.section_table_complete) return failure(Code::section_table_truncated);

    image.checksum_offset = size_t(pe.checksum_offset);
    image.headers_size = pe.headers_size;
    image.sections = pe.sections;
    if (std::optional<DataDirectory> entry = pe.directory(certificate_directory)) {
        image.certificate_entry_offset = size_t(entry->entry_offset);
        image.certificate_offset = entry->address;
        image.certificate_size = entry->size;
    }
    size_t table_end = size_t(pe.section_table_end());

    // The area's section: .command where there is one (the 1.0.0 layout),
    // else .data. Since .data is a common name, an area there counts only
    // when it holds a NUL: below.
    auto named = [&](const char* wanted) {
        return std::find_if(image.sections.begin(), image.sections.end(),
                            [&](const PeSection& s) { return s.name == wanted; });
    };
    auto found = named(command_section_name_1_0);
    bool first_layout = found != image.sections.end();
    if (!first_layout) found = named(command_section_name);
    if (found == image.sections.end()) return failure(Code::no_area_section);
    const PeSection command = *found;
    size_t command_size = std::min(command.raw_size, command.virtual_size);
    if (command_size < size_t(command_area_size))
        return failure(Code::area_section_too_small, {.name = command.name, .size = command_size});
    if (command.raw_offset < table_end)
        return failure(Code::area_overlaps_headers, {.offset = command.raw_offset});
    image.area_offset = command.raw_offset;

    if (image.is_signed() && (image.certificate_offset < command.raw_offset + command_area_size ||
                              !fits(file.size(), image.certificate_offset, image.certificate_size)))
        return failure(Code::certificate_table_misplaced, {.offset = image.certificate_offset,
                                                           .size = image.certificate_size,
                                                           .value = file.size()});

    // The checks above find the area; these make sure that writing it, or
    // cutting the certificate table, changes no other part of the file.
    if (Status layout = check_section_layout(file, image, table_end); !layout)
        return layout.error();

    // Whether a .data area holds a command, once its bytes are known to be
    // its own.
    if (!first_layout) {
        auto begin = file.begin() + std::ptrdiff_t(image.area_offset);
        if (std::find(begin, begin + command_area_size, '\0') == begin + command_area_size)
            return failure(Code::area_without_nul, {.name = command.name});
        image.written_by_another_tool = area_not_as_stamped(file, image, command.name);
    }

    if (image.is_signed())
        if (Status place = check_certificate_table_place(image, table_end); !place)
            return place.error();
    return image;
}

Result<std::string> read_stored_command_in(const Bytes& file, const LauncherImage& image)
{
    auto begin = file.begin() + std::ptrdiff_t(image.area_offset);
    auto end = begin + command_area_size;
    auto nul = std::find(begin, end, '\0');
    if (nul == end) return failure(Code::area_damaged);
    return std::string(begin, nul);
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

Status remove_certificate_table(Bytes& file, LauncherImage& image)
{
    if (image.certificate_offset + image.certificate_size != file.size())
        return failure(Code::certificate_table_not_last,
                       {.offset = image.certificate_offset, .size = image.certificate_size});
    file.resize(image.certificate_offset);
    write_u32(file, image.certificate_entry_offset, 0);
    write_u32(file, image.certificate_entry_offset + 4, 0);
    image.certificate_offset = image.certificate_size = 0;
    if (read_u32(file, image.checksum_offset) != 0)
        write_u32(file, image.checksum_offset, pe_checksum(file, image.checksum_offset));
    return {};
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
