// The stored command: the one setting of the launcher, kept in its own
// executable file rather than in a file, the registry or the environment.
//
// It lives in the command area, 1,051 bytes of initialised data that the
// file holds byte for byte, as one run, at the start of the section named
// ".data". (Release 1.0.0 named that section ".command"; launcher-stamp
// still finds the area there.) By offset from the area's start:
//
//     0     47  C:\Kestrelyn\Kestrl32.exe /n:"Default settings"
//    47      1  NUL, the end of the stored command
//    48      2  two spaces
//    50  1,000  '#', a filler that holds room for a longer command
// 1,050      1  NUL, the end of the filler
//
// The stored command is the text from the first byte up to the first NUL;
// nothing after that NUL is read. Another command of up to 1,050 bytes can
// replace it in the file, in place, with its NUL at offset 1,050 at the
// latest; the launcher then starts that one. Text is 8-bit, in the ANSI code
// page, and is never converted. The launcher only reads the area.
#pragma once

inline constexpr int command_area_size = 1051;
inline constexpr int stored_command_capacity = command_area_size - 1;
inline constexpr char command_section_name[] = ".data";

// Points at the command area; nothing else in the program refers to it.
// Tests point it at areas of their own.
extern const char* stored_command;

// The stored command, or nullptr when the area is damaged: a NUL must end
// it within the area, and the launcher never reads past the area's end.
const char* read_stored_command();
