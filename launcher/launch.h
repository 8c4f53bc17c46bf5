// The launch: from the launcher's own command line to the started program.
//
// The started command line is the stored command, one space and the
// launcher's argument tail, unchanged: no quoting or escaping is added or
// removed. It is started with WinExec and the show state 5 (SW_SHOW),
// whatever show state the launcher itself was given, and the launcher does
// not wait for it.
#pragma once

// Room for a started command line of 1,499 bytes and its NUL. A line that
// needs more is never started, neither whole nor cut short.
inline constexpr int command_buffer_size = 1500;
inline constexpr unsigned show_state_for_started_program = 5;  // SW_SHOW

// WinExec's value above this means the program was started.
inline constexpr unsigned highest_winexec_failure = 31;

inline constexpr int exit_started = 0;
inline constexpr int exit_not_started = 1;

// The argument tail within the process's command line, as the start-up of
// a GUI program derives it:
//  1. A line that begins with a double quote names the program up to the
//     next double quote, which goes with it. The byte after a DBCS lead
//     byte (IsDBCSLeadByte) is never taken for that quote; the end of the
//     line always ends the name, also right after a lead byte.
//  2. Otherwise a first byte above 0x20 starts a name that runs up to the
//     first byte at or below 0x20, compared as unsigned bytes; a first byte
//     at or below 0x20 means there is no name.
//  3. The bytes 0x01 to 0x20 after the name are skipped.
// The rest of the line, up to its NUL, is the tail.
const char* argument_tail(const char* command_line);

// Puts stored command, one space and tail into `line` with lstrcpyA and
// lstrcatA. Returns false, writing nothing, when the whole would not fit.
bool compose_command_line(char (&line)[command_buffer_size], const char* stored, const char* tail);

// The launcher's entry, after its start-up: starts the stored command with
// the tail appended and returns the exit status, exit_started or
// exit_not_started. The instance, the previous instance and the launcher's
// own show state are not used.
int WinMain(void* instance, void* previous_instance, const char* tail, int show_state);
