#include "core/pe_image.h"

#include <cstring>

namespace {

constexpr uint64_t dos_header_size = 64, pe_lfanew_at = 0x3c;
constexpr uint64_t file_header_size = 20, section_entry_size = 40;

// The smallest optional header that holds the fields read here, up to
// NumberOfRvaAndSizes: the data directories follow it.
uint64_t directories_start(uint16_t magic)
{
    return magic == pe32_plus_magic ? 112 : 96;
}

}  // namespace

std::optional<DataDirectory> PeHeaders::directory(size_t index) const
{
    if (index >= directories.size()) return std::nullopt;
    return directories[index];
}

std::string PeHeaders::region_of(uint64_t at) const
{
    if (at < headers_size) return "headers";
    for (const PeSection& section : sections)
        if (at >= section.raw_offset && at - section.raw_offset < section.raw_size)
            return section.name;
    return "";
}

Result<PeHeaders> read_pe_headers(const ByteSource& file)
{
    Result<std::optional<Bytes>> mz = read_within(file, 0, 2);
    if (!mz) return mz.error();
    if (!*mz || (**mz)[0] != 'M' || (**mz)[1] != 'Z') return failure(Code::no_mz_signature);
    Result<std::optional<Bytes>> dos = read_within(file, 0, dos_header_size);
    if (!dos) return dos.error();
    if (!*dos) return failure(Code::dos_header_truncated, {.size = file.size()});

    PeHeaders pe;
    pe.pe_offset = read_u32(**dos, pe_lfanew_at);
    Result<std::optional<Bytes>> header = read_within(file, pe.pe_offset, 4 + file_header_size);
    if (!header) return header.error();
    if (!*header) return failure(Code::pe_header_past_end, {.offset = pe.pe_offset});
    if (std::memcmp((*header)->data(), "PE\0\0", 4) != 0)
        return failure(Code::no_pe_signature, {.offset = pe.pe_offset});
    const Bytes& file_header = **header;
    pe.machine = uint16_t(read_u16(file_header, 4));
    pe.section_count = read_u16(file_header, 6);
    pe.optional_size = read_u16(file_header, 20);
    pe.characteristics = uint16_t(read_u16(file_header, 22));

    pe.optional_offset = pe.pe_offset + 4 + file_header_size;
    Result<std::optional<Bytes>> optional = read_within(file, pe.optional_offset, pe.optional_size);
    if (!optional) return optional.error();
    if (!*optional) return failure(Code::optional_header_truncated);
    const Bytes& fields = **optional;
    pe.magic = uint16_t(read_u16(fields, 0));
    if (pe.optional_size < 2 || (pe.magic != pe32_magic && pe.magic != pe32_plus_magic))
        return failure(Code::not_pe32_or_pe32_plus, {.value = pe.magic});
    uint64_t directories = directories_start(pe.magic);
    if (pe.optional_size < directories)
        return failure(Code::optional_header_too_short,
                       {.size = pe.optional_size, .value = pe.magic});
    pe.checksum_offset = pe.optional_offset + 64;
    pe.headers_size = read_u32(fields, 60);
    pe.subsystem = uint16_t(read_u16(fields, 68));
    pe.directory_count = read_u32(fields, directories - 4);
    for (uint64_t index = 0; index < pe.directory_count; ++index) {
        uint64_t entry = directories + 8 * index;
        if (!fits(pe.optional_size, entry, 8)) break;
        pe.directories.push_back(
            {pe.optional_offset + entry, read_u32(fields, entry), read_u32(fields, entry + 4)});
    }

    pe.section_table_offset = pe.optional_offset + pe.optional_size;
    Result<std::optional<Bytes>> table =
        read_within(file, pe.section_table_offset, section_entry_size * pe.section_count);
    if (!table) return table.error();
    if (!*table) return pe;
    pe.section_table_complete = true;
    for (size_t i = 0; i < pe.section_count; ++i) {
        uint64_t entry = section_entry_size * i;
        const char* name = reinterpret_cast<const char*>((*table)->data() + entry);
        pe.sections.push_back({std::string(name, strnlen(name, 8)), pe.section_table_offset + entry,
                               read_u32(**table, entry + 12), read_u32(**table, entry + 8),
                               read_u32(**table, entry + 20), read_u32(**table, entry + 16)});
    }
    return pe;
}
