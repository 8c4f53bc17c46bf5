// What the tests that run programs share: running one and collecting what
// it printed, a folder name for the test that is running, and whole files
// read and written.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct ProgramRun {
    int exit_status = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs argv[0] (looked up in PATH) in `scratch_folder`, with
// `extra_environment` added to the test's own, and waits for it. Its output goes through files in
// `scratch_folder`, not pipes: programs that it starts inherit the
// descriptors and may outlive it.
ProgramRun run_program(std::vector<std::string> argv, const fs::path& scratch_folder,
                       const std::map<std::string, std::string>& extra_environment = {});

// The lines of `text`, without their newlines (a last line without one is
// left out, as an unfinished line).
std::vector<std::string> lines_of(const std::string& text);

// The whole of the file at `path` (empty when it cannot be read), as bytes
// or as text; and `bytes` or `text` written to it, replacing it.
std::vector<unsigned char> read_bytes(const fs::path& path);
std::string read_text(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<unsigned char>& bytes);
void write_text(const fs::path& path, const std::string& text);

// "Suite.Name" of the running test, with '/' made '_', for a folder of its own.
std::string test_folder_name();
