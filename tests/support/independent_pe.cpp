#include "independent_pe.h"

#include <sstream>
#include <stdexcept>

namespace independent {

uint32_t u16(const Bytes& file, size_t at)
{
    return uint32_t(file.at(at)) | uint32_t(file.at(at + 1)) << 8;
}

uint32_t u32(const Bytes& file, size_t at)
{
    return u16(file, at) | u16(file, at + 2) << 16;
}

std::string hex(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

size_t pe_header(const Bytes& file)
{
    return u32(file, 0x3c);
}

size_t optional_header(const Bytes& file)
{
    return pe_header(file) + 4 + 20;
}

size_t checksum_offset(const Bytes& file)
{
    return optional_header(file) + 64;
}

uint32_t pe_checksum(const Bytes& file)
{
    Bytes copy = file;
    for (size_t i = 0; i < 4; ++i) copy.at(checksum_offset(file) + i) = 0;
    if (copy.size() % 2 != 0) copy.push_back(0);
    uint32_t sum = 0;
    for (size_t at = 0; at < copy.size(); at += 2) {
        sum += u16(copy, at);
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return sum + uint32_t(file.size());
}

std::vector<SectionEntry> sections(const Bytes& file)
{
    size_t count = u16(file, pe_header(file) + 6);
    size_t table = optional_header(file) + u16(file, pe_header(file) + 20);
    if (table > file.size() || count > (file.size() - table) / 40)
        throw std::out_of_range("the section table runs past the end of the file");
    std::vector<SectionEntry> found;
    for (size_t i = 0; i < count; ++i) {
        size_t entry = table + 40 * i;
        std::string name(file.begin() + std::ptrdiff_t(entry),
                         file.begin() + std::ptrdiff_t(entry + 8));
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        found.push_back({name, entry, u32(file, entry + 8), u32(file, entry + 12),
                         u32(file, entry + 16), u32(file, entry + 20), u32(file, entry + 36)});
    }
    return found;
}

SectionEntry section_named(const Bytes& file, const std::string& name)
{
    for (const SectionEntry& section : sections(file))
        if (section.name == name) return section;
    throw std::out_of_range("no section " + name);
}

SectionEntry area_section(const Bytes& file)
{
    std::vector<SectionEntry> all = sections(file);
    for (const char* name : {".command", ".data"})
        for (const SectionEntry& section : all)
            if (section.name == name) return section;
    throw std::out_of_range("no .command or .data section");
}

size_t certificate_entry(const Bytes& file)
{
    return optional_header(file) + 96 + 8 * 4;
}

size_t certificate_offset(const Bytes& file)
{
    return u32(file, certificate_entry(file));
}

size_t certificate_size(const Bytes& file)
{
    return u32(file, certificate_entry(file) + 4);
}

size_t area_offset(const Bytes& file)
{
    return area_section(file).raw_offset;
}

Bytes area_in(const Bytes& file)
{
    size_t at = area_offset(file);
    if (at > file.size() || file.size() - at < area_size)
        throw std::out_of_range("the command area runs past the end of the file");
    return Bytes(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + area_size));
}

std::string stored_command(const Bytes& file)
{
    std::string command;
    for (size_t at = area_offset(file); file.at(at) != 0; ++at) command += char(file[at]);
    return command;
}

Bytes area_holding(const std::string& command)
{
    Bytes area(area_size, '#');
    for (size_t i = 0; i < 48; ++i) area[i] = '\0';
    area[48] = area[49] = ' ';
    area[capacity] = '\0';
    for (size_t i = 0; i < command.size(); ++i) area.at(i) = static_cast<unsigned char>(command[i]);
    area.at(command.size()) = '\0';
    return area;
}

}  // namespace independent
