// Expected values for the tests, worked out here from what a PE file and a
// launcher's command area are, without launcher-stamp's own code: a test
// that took them from the code under test could not see that code wrong.
// Every read is checked against the file's size: one outside it throws
// std::out_of_range, which fails the test that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace independent {

using Bytes = std::vector<unsigned char>;

// The command area by its layout, as the launcher's documents give it:
// 1,051 bytes, which hold a command of at most 1,050 and its NUL.
inline constexpr size_t area_size = 1051;
inline constexpr size_t capacity = 1050;

// The command that the launcher is built with.
inline const std::string default_command = R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings")";

uint32_t u16(const Bytes& file, size_t at);
uint32_t u32(const Bytes& file, size_t at);

// "0x2a7", as messages write file offsets.
std::string hex(uint64_t value);

// The file offsets of the PE signature (e_lfanew) and of the optional
// header, which follows it and the 20-byte file header.
size_t pe_header(const Bytes& file);
size_t optional_header(const Bytes& file);

// The PE image checksum as documented: the file summed as 16-bit
// little-endian words (an odd last byte padded with a zero), with the
// 4-byte CheckSum field counted as zero, each carry folded back into the
// low 16 bits, and the file's length added.
uint32_t pe_checksum(const Bytes& file);

// The file offset of the optional header's CheckSum field.
size_t checksum_offset(const Bytes& file);

// A section table entry, read straight from the file.
struct SectionEntry {
    std::string name;
    size_t entry = 0;  // the file offset of its 40 bytes in the section table
    uint32_t virtual_size = 0, rva = 0, raw_size = 0, raw_offset = 0, characteristics = 0;
};

// Every entry of the section table, which must lie within the file, however
// many sections the file header counts.
std::vector<SectionEntry> sections(const Bytes& file);

// The section named `name`; throws std::out_of_range when there is none.
SectionEntry section_named(const Bytes& file, const std::string& name);

// The section that holds the command area: ".command", or ".data" in a
// launcher without one.
SectionEntry area_section(const Bytes& file);

// The file offset of the certificate table's data directory entry (the
// fifth, after the optional header's 96 bytes of a PE32 image), and the
// table's file offset and size as that entry gives them.
size_t certificate_entry(const Bytes& file);
size_t certificate_offset(const Bytes& file);
size_t certificate_size(const Bytes& file);

// The file offset of the command area, its bytes, and the command that it
// holds (its bytes up to the first NUL).
size_t area_offset(const Bytes& file);
Bytes area_in(const Bytes& file);
std::string stored_command(const Bytes& file);

// The 1,051 bytes of a command area holding `command`, by their layout:
// the command, NUL up to offset 48, two blanks, '#' up to offset 1,050 and
// a final NUL.
Bytes area_holding(const std::string& command);

}  // namespace independent
