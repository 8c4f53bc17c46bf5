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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/result.h"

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
    // For not_a_program: why, as the PE headers' code (core/pe_image.h) or
    // Code::not_executable_image.
    std::optional<Error> why_not_a_program;
    unsigned subsystem = 0;  // the optional header's, when there is one
    // The process manifest's bytes as the file holds them; none when there
    // is none or manifest_problem says why it was not read.
    std::optional<Bytes> manifest;
    // The manifest's requestedExecutionLevel level ("asInvoker",
    // "highestAvailable", "requireAdministrator"), or "" when it names none
    // or there is no manifest. read_program_file fills it, from the
    // manifest's XML (platform/manifest_xml.h).
    std::string execution_level;
    // Why the manifest could not be read: the resources that should hold it
    // are damaged, or its XML cannot be read.
    std::optional<Error> manifest_problem;
};

// Which part of the resources lies outside the file's data, for
// Code::resources_outside_data's value.
enum class ResourcePart { directory, manifests_directory, manifest_directory, data_entry };

// The most of a manifest that is read; a larger one is a manifest problem.
constexpr size_t largest_manifest = 1 << 20;

// What the file says; an error only when the file cannot be read.
Result<ProgramFacts> read_program_facts(const ByteSource& file);

// Whether an element of the manifest, by its namespace's URI and its local
// name, is a requestedExecutionLevel that Windows would read. Windows reads
// the element only at assembly/trustInfo/security/requestedPrivileges,
// each of those in one of its assembly namespaces, asm.v1, asm.v2 or
// asm.v3, taken alike at every step (manifests in use mix them: trustInfo
// in asm.v2 with requestedPrivileges in asm.v3, or all in the root's
// asm.v1). Its namespace is taken as Windows takes it, so an element of
// another namespace, or of none, is not read; its place is not, so one
// elsewhere in the tree is read too: a warning too many costs a look,
// a warning missed is a launcher that silently starts nothing.
bool is_execution_level_element(std::string_view namespace_uri, std::string_view local_name);

// The level that a manifest asks for, from the level attributes of its
// requestedExecutionLevel elements, given in the document's order: the
// first one that asks for administrator rights, else the first one.
class ExecutionLevels {
public:
    void add(std::string level);
    const std::optional<std::string>& level() const { return chosen; }

private:
    std::optional<std::string> chosen;
};

// Whether `level` asks for administrator rights: requireAdministrator or
// highestAvailable, in any case, as Windows reads them.
bool asks_for_administrator(std::string_view level);

// The warnings about the program file `path`: that it is not a program
// that WinExec can start, that its manifest cannot be read or asks for
// administrator rights, that it is a console program.
std::vector<Warning> program_warnings(const ProgramFacts& facts, const std::string& path);
