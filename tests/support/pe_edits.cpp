#include "pe_edits.h"

#include <stdexcept>

namespace pe_edits {

void put_u32(Bytes& file, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) file.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

void name_certificate_table(Bytes& file, size_t offset, size_t size)
{
    size_t entry = independent::certificate_entry(file);
    put_u32(file, entry, uint32_t(offset));
    put_u32(file, entry + 4, uint32_t(size));
}

void add_certificate_table(Bytes& file, size_t size)
{
    name_certificate_table(file, file.size(), size);
    file.resize(file.size() + size, 0);
}

void set_virtual_size(Bytes& file, const SectionEntry& section, uint32_t size)
{
    put_u32(file, section.entry + 8, size);
}

void set_raw_size(Bytes& file, const SectionEntry& section, uint32_t size)
{
    put_u32(file, section.entry + 16, size);
}

void set_raw_offset(Bytes& file, const SectionEntry& section, uint32_t offset)
{
    put_u32(file, section.entry + 20, offset);
}

void rename_section(Bytes& file, const SectionEntry& section, const std::string& name)
{
    if (name.size() > 8) throw std::length_error("a section name of more than 8 bytes: " + name);
    for (size_t i = 0; i < 8; ++i)
        file.at(section.entry + i) = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
}

void put_area(Bytes& file, const Bytes& area)
{
    if (area.size() != independent::area_size)
        throw std::length_error("a command area of " + std::to_string(area.size()) + " bytes");
    size_t at = independent::area_offset(file);
    for (size_t i = 0; i < area.size(); ++i) file.at(at + i) = area[i];
}

void put_checksum(Bytes& file)
{
    put_u32(file, independent::checksum_offset(file), independent::pe_checksum(file));
}

}  // namespace pe_edits
