// Helpers for the tests that run the real launcher under Wine: they start
// the test driver with an exact command line and read what the probe, the
// program that the launcher starts, recorded.
//
// The Wine prefix is made once per test run by prepare-prefix.sh, which
// installs the probe where the default stored command points.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

// Where the programs under test are, from the build (wine_test_paths.h.in),
// for the launcher from --launcher=PATH, and, for a prefix other than the
// default one, from --work=DIR (the WORK_DIR of prepare-prefix.sh).
struct TestPaths {
    fs::path launcher;            // the launcher.exe under test
    fs::path driver;              // starts launchers with exact command lines
    fs::path probe;               // records what it was started with
    fs::path stamp;               // launcher-stamp, native
    fs::path stamp_exe;           // launcher-stamp.exe
    fs::path work;                // scratch space, a folder for each test
    fs::path locales;             // LOCPATH with ja_JP.UTF-8
    fs::path prefix;              // WINEPREFIX
    std::string windows_version;  // the prefix's, from --windows-version; "" for Wine's default
};
const TestPaths& test_paths();

// The Windows name of a file on the build machine (through drive Z:).
std::string windows_path(const fs::path& path);

// The command that the launcher file `launcher` stores, as its bytes.
std::string stored_command_of(const fs::path& launcher);

std::string to_hex(const std::string& bytes);
std::string from_hex(const std::string& hex);

// Runs a Windows program under Wine with `extra_environment` added to the
// test's own, and collects what it printed.
ProgramRun run_under_wine(const fs::path& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& extra_environment = {});

// What the probe recorded of one start.
struct ProbeRecord {
    std::string program;  // the probe's own Windows path
    unsigned flags = 0;   // STARTUPINFO dwFlags
    unsigned show = 0;    // STARTUPINFO wShowWindow
    std::string line;     // GetCommandLineA(), exactly
    unsigned code_page = 0;
    std::string version;  // "major.minor.build platform"
};

// A folder of the test's own, emptied, where the probe writes its records.
class RecordFolder {
public:
    explicit RecordFolder(const std::string& test_name);
    const fs::path& path() const { return folder; }

    // The environment that sends the probe's records here.
    std::map<std::string, std::string> environment() const;

    // Waits until `count` records are there (a bounded wait: the probe runs
    // on after the launcher has ended) and returns all there are then.
    std::vector<ProbeRecord> wait_for(size_t count) const;

    // The records written so far, without waiting.
    std::vector<ProbeRecord> now() const;

    // Whether a finished file whose name starts with `prefix` is there.
    bool holds_file_starting(const std::string& prefix) const;

private:
    fs::path folder;
};

// Starts `launcher` through the driver with the exact command line `line`
// and the show state `show` ("none" for no show state) and returns the
// launcher's exit status.
int start_launcher(const fs::path& launcher, const std::string& line, const std::string& show,
                   const std::map<std::string, std::string>& environment);

// Starts `launcher` once for each of `lines`, one after the other, in one
// run of the driver, with the probe's records for the i-th line going to
// `folders[i]`. Returns each launcher's exit status.
std::vector<int> start_launcher_with_each(const fs::path& launcher,
                                          const std::vector<std::string>& lines,
                                          const std::vector<fs::path>& folders);

// The records in `folder`, waiting (bounded) until there are `count`.
std::vector<ProbeRecord> records_in(const fs::path& folder, size_t count);

// Checks that the probe ran under the Windows version that the prefix was
// set to report (any, for the default prefix).
void expect_windows_version(const ProbeRecord& record);

// Waits, bounded, until `condition` holds; false if it never did.
bool wait_until(const std::function<bool()>& condition);
