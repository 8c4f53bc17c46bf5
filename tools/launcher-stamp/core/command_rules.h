// What launcher-stamp checks in a command before it stores it: the
// refusals, for a command that the launcher could not start as meant, and
// the warnings, for one that it would start but that can lead elsewhere.
// Both work on the bytes that will be stored.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

// Whether `command` can be stored: not when it is more than 1,050 bytes,
// holds a NUL byte, has a program path whose opening quote is never
// closed, or, unless `allow_unquoted`, a program path with a blank that is
// not quoted, which WinExec would take to end at the blank. An unquoted path
// runs to the first word that ends in .exe, .com, .bat or .cmd, or through
// the later words that hold a backslash (C:\Tools\My App\tool,
// C:\Program Files\app.exe.bak), but not into a word that begins an
// argument (an option, a quote, a path of its own).
Status check_command(const std::string& command, bool allow_unquoted);

// The warnings for a launcher whose file is `launcher_path` and whose
// command is `command`, in this order:
//  - an empty command (or one of blanks alone), or one that begins with a
//    blank: the started line then begins with a blank, and Windows starts
//    nothing;
//  - control bytes (0x01 to 0x1f, 0x7f), such as a pasted carriage return;
//  - a program not named by a full path (a drive letter and a backslash,
//    or \\server\), which Windows searches for, first in the launcher's
//    own folder and the current folder, and not in App Paths;
//  - a program under \Windows\System32\ (or \WINNT\System32\), which a
//    32-bit program sees as SysWOW64 on 64-bit Windows;
//  - a batch file, or cmd.exe with /c or /k: cmd.exe reads the launcher's
//    arguments again, as commands; else a program extension other than
//    .exe or .com, which WinExec cannot start;
//  - %NAME%, which WinExec does not expand (in the program alone, when
//    cmd.exe reads the line);
//  - a quoted argument with a backslash just before its closing quote;
//  - a file name that Windows takes for an installer's ("install",
//    "setup", "update", "patch"), whose start then asks for administrator
//    rights, since the launcher carries no manifest to say otherwise.
std::vector<Warning> command_warnings(const std::string& command, const std::string& launcher_path);
