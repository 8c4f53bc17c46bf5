// Reading and stamping the command area of a built launcher.
//
// A launcher keeps its stored command in the first 1,051 bytes of its
// section named ".command" (see launcher/stored_command.h for the area's
// layout). The area is found from the PE headers, never by looking for the
// default text, which a stamped file no longer holds. Every read of the
// file is checked against its size; a file that fails any check is
// refused with a reason that says what is wrong and what to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

struct CommandArea {
    bool found = false;
    std::string error;           // why not, when not found
    size_t offset = 0;           // of the area in the file
    size_t checksum_offset = 0;  // of the optional header's CheckSum
    bool signed_with_certificate = false;
};

// Little-endian fields of a PE file; the caller has checked the bounds.
uint32_t read_u16(const Bytes& file, size_t at);
uint32_t read_u32(const Bytes& file, size_t at);
void write_u32(Bytes& file, size_t at, uint32_t value);

// Checks that `file` is a PE32 i386 image holding a whole command area.
CommandArea find_command_area(const Bytes& file);

// The stored command, i.e. the area's bytes up to their first NUL; false
// with `error` set when the area holds no NUL.
bool read_command_in_file(const Bytes& file, const CommandArea& area, std::string& command,
                          std::string& error);

// Why `command` cannot be stored, or "" when it can. Unless
// `allow_unquoted`, refuses a program path with a blank that is not quoted,
// since WinExec would take the path to end at the blank.
std::string check_command(const std::string& command, bool allow_unquoted);

// The 1,051 bytes of an area holding `command`: the command, its NUL, and
// from there on what the default area holds (NUL bytes before offset 48),
// so that stamping the default command gives back the original area.
Bytes area_bytes_for(const std::string& command);

// Writes `command` into the area and, when the header holds a non-zero
// checksum, recomputes it. The command must have passed check_command.
void stamp_command(Bytes& file, const CommandArea& area, const std::string& command);

// The PE image checksum of `file`, as the loader and signing tools compute
// it, with the CheckSum field at `checksum_offset` taken as zero.
uint32_t pe_checksum(const Bytes& file, size_t checksum_offset);
