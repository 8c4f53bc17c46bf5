// The changes that tests make to a PE file, at the offsets that
// independent_pe.h reads from the file's own headers, never through
// launcher-stamp's code: a fault there would then shape the test's input
// as it shapes the output, and go unseen. Every write is checked against
// the file's size, as every read is.
#pragma once

#include <cstdint>
#include <string>

#include "independent_pe.h"

namespace pe_edits {

using independent::Bytes;
using independent::SectionEntry;

// A 32-bit little-endian field at `at`.
void put_u32(Bytes& file, size_t at, uint32_t value);

// The certificate table's directory entry set to name `size` bytes at
// `offset`, whatever lies there.
void name_certificate_table(Bytes& file, size_t offset, size_t size);

// `size` zero bytes appended and named as the certificate table: enough
// for launcher-stamp to take the file for a signed one.
void add_certificate_table(Bytes& file, size_t size = 8);

// A field of the section's table entry.
void set_virtual_size(Bytes& file, const SectionEntry& section, uint32_t size);
void set_raw_size(Bytes& file, const SectionEntry& section, uint32_t size);
void set_raw_offset(Bytes& file, const SectionEntry& section, uint32_t offset);
// `name`, of at most 8 bytes, padded with NUL.
void rename_section(Bytes& file, const SectionEntry& section, const std::string& name);

// The command area's bytes replaced by `area`, which are 1,051.
void put_area(Bytes& file, const Bytes& area);

// The CheckSum field set to the file's checksum as documented.
void put_checksum(Bytes& file);

}  // namespace pe_edits
