// A built launcher as a PE file: where its command area lies, its
// checksum, its certificate table, and the changes that launcher-stamp
// makes to it.
//
// A launcher keeps its stored command in the first 1,051 bytes of its
// section named ".data", or ".command" in those that release 1.0.0 made
// (launcher/stored_command.h has the area's layout). The area is found from
// the PE headers, never by looking for the default text, which a stamped
// file no longer holds. In ".data", a common name, the area counts when it
// holds a NUL and, after it, the filler as stamping writes it; an area that
// another tool wrote (a command and its NUL over the default text, the
// rest left as it was) is told apart, and core/genuine_launcher.h accepts
// it when the rest of the file is a launcher's. Every read of the file is
// checked against its size; a file that fails a check is refused with a
// reason that says what is wrong.
//
// A signed launcher carries an Authenticode certificate table: data
// directory entry 4 gives its file offset and size, and signing tools put
// it at the end of the file. The signature covers every byte but the
// checksum, that entry and the table, so changing the area breaks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/pe_image.h"
#include "core/result.h"

struct LauncherImage {
    PeHeaders pe;
    size_t area_offset = 0;      // of the command area in the file
    size_t checksum_offset = 0;  // of the optional header's CheckSum
    size_t headers_size = 0;     // SizeOfHeaders
    std::vector<PeSection> sections;

    // The certificate table's directory entry, when the header has one,
    // and the table it names (size 0: unsigned).
    size_t certificate_entry_offset = 0;
    size_t certificate_offset = 0, certificate_size = 0;

    // A .data area whose bytes after its first NUL are not those that
    // stamping writes: why, in the terms of Code::area_not_stamped.
    std::optional<Error> written_by_another_tool;

    bool is_signed() const { return certificate_size != 0; }

    // "headers", or the name of the section that holds file offset `at`,
    // or "" when no section does.
    std::string region_of(size_t at) const { return pe.region_of(at); }
};

// Checks that `file` is a PE32 i386 image holding a whole command area,
// in either layout, and, when it is signed, a certificate table within the
// file; that every section's data lies within the file, after the headers,
// overlapping no other section's; and that the certificate table overlaps
// none of them.
Result<LauncherImage> read_launcher_image(const Bytes& file);

// The stored command, i.e. the area's bytes up to their first NUL, or
// Code::area_damaged when the area holds no NUL.
Result<std::string> read_stored_command_in(const Bytes& file, const LauncherImage& image);

// The 1,051 bytes of an area holding `command`: the command, its NUL, and
// from there on what the default area holds (NUL bytes before offset 48),
// so that stamping the default command gives back the original area.
Bytes area_bytes_for(const std::string& command);

// Writes `command` (at most 1,050 bytes, no NUL) into the area and, when
// the header holds a non-zero checksum, recomputes it.
void stamp_command(Bytes& file, const LauncherImage& image, const std::string& command);

// Makes a signed file unsigned: clears the certificate table's directory
// entry, cuts the table from the end of the file and recomputes a non-zero
// checksum. Refuses, changing nothing, when the table does not end the
// file, since cutting it then would cut other bytes too.
Status remove_certificate_table(Bytes& file, LauncherImage& image);

// The PE image checksum of `file`, as the loader and signing tools compute
// it, with the CheckSum field at `checksum_offset` taken as zero.
uint32_t pe_checksum(const Bytes& file, size_t checksum_offset);
