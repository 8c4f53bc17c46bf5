// What launcher-stamp reads of the program that a launcher starts, from
// the program's own file on the build machine (--program PATH), to warn
// about a program that the launcher cannot start as meant: one that is not
// a Windows program, one whose manifest asks for administrator rights
// (WinExec then fails with error 740), and a console program.
//
// The file is read piece by piece, never whole: the PE headers, the
// section table, the resource directory down to the manifest, and the
// manifest. Every piece is checked against the file's size before it is
// read, so any bytes give findings, never a read outside the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A file to read from: its size, and a read of `length` bytes at `offset`
// (which the caller has checked to lie within the size) into `into`; false,
// with `error` set, when the system cannot read them.
struct FileReader {
    uint64_t size = 0;
    std::function<bool(uint64_t offset, size_t length, unsigned char* into, std::string& error)>
        read;
};

enum class ProgramKind {
    gui,             // a Windows GUI program
    console,         // a Windows console program
    not_a_program,   // not a PE image, or one that Windows does not start
    dll,             // a DLL
    driver,          // the native subsystem: a driver, or a program of the system's own
    other_subsystem  // EFI, POSIX, Windows CE and the like
};

struct ProgramFacts {
    ProgramKind kind = ProgramKind::not_a_program;
    std::string why_not_a_program;  // for not_a_program: "no MZ signature", ...
    unsigned subsystem = 0;         // the optional header's, when there is one
    // The manifest's requestedExecutionLevel level ("asInvoker",
    // "highestAvailable", "requireAdministrator"), or "" when it names none
    // or there is no manifest.
    std::string execution_level;
    // Why the manifest could not be read, when the resources that should
    // hold it are damaged; "" when it was read or there is none.
    std::string manifest_problem;
};

// The most of a manifest that is read; a larger one is a manifest problem.
constexpr size_t largest_manifest = 1 << 20;

// What the file says; false, with `error`, only when `file.read` fails.
bool read_program_facts(const FileReader& file, ProgramFacts& facts, std::string& error);

// The level attribute of the manifest's requestedExecutionLevel element,
// or "" when it has none. Reads UTF-8 and UTF-16 (by its byte order mark),
// and skips comments.
std::string requested_execution_level(std::string_view manifest);

// The warnings, one line each, about the program file whose name is shown
// as `shown_path`.
std::vector<std::string> program_warnings(const ProgramFacts& facts, const std::string& shown_path);

// Opens `path`, which must be a regular file, and reads its facts; false,
// with `error` set (for the message after the file's name), when it
// cannot. (In program_file_posix.cpp and program_file_windows.cpp.)
bool read_program_file(const std::string& path, ProgramFacts& facts, std::string& error);
