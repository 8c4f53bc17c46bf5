// What the tests of the installers share: the prefix's folders by their
// Windows names, the launcher that launcher-stamp makes for a command, and
// the line that an installed launcher starts its program with.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "wine_session.h"

// The file or folder that the Windows path `windows_path` ("C:\...", UTF-8)
// names in the prefix, its components matched without regard to case as
// Windows does (C:\Users is drive_c/users). Drives are the prefix's
// dosdevices.
fs::path in_prefix(const std::string& windows_path);

// The environment of a machine whose ANSI code page is `code_page` (1252,
// Wine's default here, or 932).
std::map<std::string, std::string> machine_with_code_page(unsigned code_page);

// What `launcher-stamp set LAUNCHER COMMAND --codepage N` makes of the
// launcher as built, as bytes.
std::string stamped_by_launcher_stamp(const std::string& command, unsigned code_page);

// Starts the installed example launcher with "Example.exe report.txt" and
// returns what the example's program recorded: "line=...\ngreeting=...\n".
std::string started_by_example_launcher(const fs::path& launcher,
                                        std::map<std::string, std::string> environment);

// The example's command for the folder `folder`, in whatever bytes the
// folder is given.
std::string example_command(const std::string& folder);

// UTF-8 text as UTF-16LE bytes, and back.
std::string utf16le_from_utf8(const std::string& text);
std::string utf8_from_utf16le(const std::string& bytes);

// The file on the build machine that a Windows path through drive Z:
// names (windows_path's inverse).
fs::path from_windows_path(const std::string& windows_path);

// The lines of `text` separated by CR LF; none for "".
std::vector<std::string> crlf_lines(const std::string& text);

// Whether `line`, of an install log, which Windows Installer writes in the
// machine's ANSI code page, where a character that it cannot hold becomes
// a look-alike or '?', can be `text` (UTF-8): its ASCII as it is, each
// other character as one or two bytes of any value.
bool logged_as(const std::string& line, const std::string& text);

// The lines of an install log, without their line ends.
std::vector<std::string> log_lines(const fs::path& log);
