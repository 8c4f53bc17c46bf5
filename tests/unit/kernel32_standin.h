// The native tests' stand-in for the KERNEL32 functions that the launcher
// calls: the string functions behave as KERNEL32's do, the rest answer what
// a test sets and record what they were given.
#pragma once

#include <bitset>
#include <optional>
#include <string>

struct Kernel32Standin {
    std::string command_line;            // what GetCommandLineA gives
    std::bitset<256> lead_bytes;         // what IsDBCSLeadByte says yes to
    unsigned winexec_result = 33;        // what WinExec returns
    std::optional<std::string> started;  // the line WinExec was given
    unsigned started_show_state = 0;
    int winexec_calls = 0;
};

// Reset for each test by the fixture that uses it.
extern Kernel32Standin kernel32;
