#include "independent_pe.h"

namespace independent {

uint32_t u16(const Bytes& file, size_t at)
{
    return uint32_t(file.at(at)) | uint32_t(file.at(at + 1)) << 8;
}

uint32_t u32(const Bytes& file, size_t at)
{
    return u16(file, at) | u16(file, at + 2) << 16;
}

size_t checksum_offset(const Bytes& file)
{
    // e_lfanew, then "PE\0\0" (4), the file header (20), and CheckSum at 64
    // into the optional header.
    return u32(file, 0x3c) + 4 + 20 + 64;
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
    size_t pe = u32(file, 0x3c);
    size_t count = u16(file, pe + 6);
    size_t table = pe + 24 + u16(file, pe + 20);
    std::vector<SectionEntry> found;
    for (size_t i = 0; i < count; ++i) {
        size_t entry = table + 40 * i;
        std::string name(file.begin() + std::ptrdiff_t(entry),
                         file.begin() + std::ptrdiff_t(entry + 8));
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        found.push_back({name, entry, u32(file, entry + 20)});
    }
    return found;
}

SectionEntry area_section(const Bytes& file)
{
    std::vector<SectionEntry> all = sections(file);
    for (const char* name : {".command", ".data"})
        for (const SectionEntry& section : all)
            if (section.name == name) return section;
    return {};
}

size_t certificate_entry(const Bytes& file)
{
    return u32(file, 0x3c) + 4 + 20 + 96 + 8 * 4;
}

size_t area_offset(const Bytes& file)
{
    return area_section(file).raw_offset;
}

std::string stored_command(const Bytes& file)
{
    std::string command;
    for (size_t at = area_offset(file); file.at(at) != 0; ++at) command += char(file[at]);
    return command;
}

Bytes area_holding(const std::string& command)
{
    Bytes area(1051, '#');
    for (size_t i = 0; i < 48; ++i) area[i] = '\0';
    area[48] = area[49] = ' ';
    area[1050] = '\0';
    for (size_t i = 0; i < command.size(); ++i) area[i] = static_cast<unsigned char>(command[i]);
    area[command.size()] = '\0';
    return area;
}

}  // namespace independent
