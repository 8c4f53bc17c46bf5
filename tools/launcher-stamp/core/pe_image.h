// The PE headers of a Windows executable, read for launchers and for the
// programs that they start alike: the DOS header, the PE signature, the
// file header, the optional header with its data directories, and the
// section table. Every piece is checked against the file's size before it
// is read; a file that cannot hold its headers is an error that says
// where they stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/result.h"

struct PeSection {
    std::string name;
    uint64_t entry_offset = 0;  // of its 40 bytes in the section table
    uint32_t virtual_address = 0, virtual_size = 0;
    uint32_t raw_offset = 0, raw_size = 0;
};

struct DataDirectory {
    uint64_t entry_offset = 0;  // of its 8 bytes in the optional header
    uint32_t address = 0, size = 0;
};

inline constexpr uint16_t machine_i386 = 0x14c;
inline constexpr uint16_t pe32_magic = 0x10b, pe32_plus_magic = 0x20b;
inline constexpr size_t certificate_directory = 4, resource_directory = 2;

struct PeHeaders {
    uint64_t pe_offset = 0;  // e_lfanew, where "PE\0\0" is
    uint16_t machine = 0, characteristics = 0;
    uint64_t optional_offset = 0, optional_size = 0;
    uint16_t magic = 0;         // of the optional header: PE32 or PE32+
    uint32_t headers_size = 0;  // SizeOfHeaders
    uint16_t subsystem = 0;
    uint64_t checksum_offset = 0;
    uint32_t directory_count = 0;  // NumberOfRvaAndSizes, as the header says

    uint64_t section_table_offset = 0;
    size_t section_count = 0;
    // The sections, when the whole section table lies within the file;
    // else none, and section_table_complete is false.
    bool section_table_complete = false;
    std::vector<PeSection> sections;

    uint64_t section_table_end() const { return section_table_offset + 40 * section_count; }

    // Data directory entry `index`, when the header has it: its number is
    // below NumberOfRvaAndSizes, and its 8 bytes lie within the optional
    // header.
    std::optional<DataDirectory> directory(size_t index) const;

    // "headers", or the name of the section whose data holds file offset
    // `at`, or "" when none does.
    std::string region_of(uint64_t at) const;

    std::vector<DataDirectory> directories;  // those that the header has
};

// The headers of `file`, or why it has none that can be read:
// Code::no_mz_signature, dos_header_truncated, pe_header_past_end,
// no_pe_signature, optional_header_truncated, not_pe32_or_pe32_plus,
// optional_header_too_short; or an error of the source's own.
Result<PeHeaders> read_pe_headers(const ByteSource& file);
