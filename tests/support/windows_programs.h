// Windows programs that a test builds for itself with the cross
// toolchains: mingw-w64 for 32-bit x86, clang and lld for x86-64, and
// windres for a manifest.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct WindowsProgram {
    fs::path source;                        // C (.c) or C++ (.cpp)
    std::string manifest;                   // its manifest's text, or "" for none
    std::vector<std::string> link_options;  // such as -Wl,--subsystem,console
    bool x86_64 = false;                    // PE32+ for x86-64, else PE32 for i386
};

// The manifest that asks for `level` ("requireAdministrator", ...).
std::string manifest_asking_for(const std::string& level);

// Builds `program` as `out`; fails the test when a tool fails.
void build_windows_program(const WindowsProgram& program, const fs::path& out);
