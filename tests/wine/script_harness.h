// What the tests of the installers' include files, Launcher.nsh and
// Launcher.iss, share. Each has a harness: an installer that calls the
// include's functions on a list of cases and writes what came of each
// (stamp-with-launcher-nsh.nsi, stamp-with-launcher-iss.iss). The same
// entries of the stamping cases (tests/support/stamping_cases.h) go
// through both, with the same expected bytes and refusals.
#pragma once

#include <functional>
#include <optional>

#include "installer_support.h"
#include "stamping_runner.h"

namespace script_harness {

using stamping::Case;

// What a harness wrote of one call.
struct Record {
    bool refused = false;               // the error flag, or the function returned False
    std::string error;                  // $LauncherError, LauncherError
    std::optional<std::string> reason;  // LauncherReason; none where the include has none
    std::string command, planted;       // the command read back; the planted file's name
    std::vector<std::string> warnings;  // $LauncherWarnings, LauncherWarnings
};

// One call, as the harness's list has it, and the check of its record.
struct Entry {
    std::string function;  // set, check, read, or one of the harness's own
    fs::path file;
    std::string command;  // UTF-8
    bool plant = false;   // a file of the user's at FILE.launcher-nsh-PID.tmp
    std::string trace;
    std::function<void(const Record&)> expect;
};

// A harness, and how it reads and writes: its list holds four lines a call
// (the function, FILE, COMMAND, "plant" or ""), its results for each call
// the lines "error" or "clear", the error, the reason when it gives one,
// the command read back, the planted file's name, then the warnings and
// "-- end of case --".
struct Harness {
    fs::path program;
    std::vector<std::string> arguments;
    std::string cases_variable, results_variable;  // which name the list and the results
    bool utf16 = true;  // both in UTF-16LE; else the list in UTF-8 with a BOM, the results in UTF-8
    bool gives_reason = false;
    fs::path log;  // the harness's own log, shown with what went wrong; none when empty
};

// Runs the harness once, on a machine whose ANSI code page is `code_page`,
// with `entries`, and checks each record.
void run_harness(const Harness& harness, const std::vector<Entry>& entries, unsigned code_page,
                 std::map<std::string, std::string> environment = {});

const stamping::Launchers& from();
std::string prefix_of(const fs::path& file);

// `c` stamped by `function` in a folder of its own under `root`.
Entry set_entry(const Case& c, const fs::path& root, const std::string& function = "set");

// Each case of `code_page` stamped, then its command checked for a
// launcher not yet there and, when stamped, read back.
std::vector<Entry> entries_for(const std::vector<Case>& all, unsigned code_page,
                               const fs::path& root);

// The command of the signed launcher `signed_file`, read back with the note
// that show gives.
Entry signed_read_entry(const fs::path& signed_file);

const Case& case_named(const std::string& name);

}  // namespace script_harness
