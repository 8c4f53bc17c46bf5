#include "core/program_facts.h"

#include <algorithm>
#include <optional>

#include "core/launcher_image.h"

namespace {

constexpr uint16_t file_executable_image = 0x0002;
constexpr uint16_t file_dll = 0x2000;
constexpr unsigned subsystem_native = 1, subsystem_gui = 2, subsystem_console = 3;
constexpr uint32_t resource_manifest = 24;  // RT_MANIFEST
constexpr uint32_t process_manifest = 1;    // the one that CreateProcess reads
constexpr uint32_t subdirectory_bit = 0x80000000;

// Reads pieces of the file that lie within it. A piece that does not is
// a fact about the file; a read that the system fails ends the reading.
class Pieces {
public:
    explicit Pieces(const FileReader& source) : file(source) {}

    // True with `bytes` filled when the piece lies within the file.
    bool get(uint64_t offset, uint64_t length, Bytes& bytes)
    {
        bytes.clear();
        if (failed || offset > file.size || length > file.size - offset) return false;
        bytes.resize(size_t(length));
        if (length != 0 && !file.read(offset, size_t(length), bytes.data(), error)) {
            failed = true;
            bytes.clear();
            return false;
        }
        return true;
    }

    bool failed = false;
    std::string error;

private:
    const FileReader& file;
};

struct SectionSpan {
    uint64_t virtual_address, virtual_size, raw_offset, raw_size;
};

// The file offset of `length` bytes at `rva`, when a section holds them
// all in the file's raw data.
bool offset_of(const std::vector<SectionSpan>& sections, uint64_t rva, uint64_t length,
               uint64_t& offset)
{
    for (const SectionSpan& s : sections) {
        uint64_t extent = std::max(s.virtual_size, s.raw_size);
        if (rva < s.virtual_address || rva - s.virtual_address >= extent) continue;
        uint64_t within = rva - s.virtual_address;
        if (within > s.raw_size || length > s.raw_size - within) return false;
        offset = s.raw_offset + within;
        return true;
    }
    return false;
}

// Walks the resource directory, at `root` (an RVA), down to the process
// manifest: type 24, name 1, its first language.
class ResourceWalk {
public:
    ResourceWalk(Pieces& source, const std::vector<SectionSpan>& spans, uint64_t directory)
        : pieces(source), sections(spans), root(directory)
    {
    }

    // True with the manifest's bytes and `present`, or without it when
    // there is no manifest; false with `problem` set when the resources are
    // damaged (or the read failed, which `pieces` tells).
    bool manifest(Bytes& manifest, bool& present, std::string& problem)
    {
        manifest.clear();
        present = false;
        uint32_t entry = 0;
        bool found = false;
        if (!find_entry(0, resource_manifest, "the resource directory", entry, found, problem))
            return false;
        if (!found) return true;
        if (!(entry & subdirectory_bit)) {
            problem = "the manifest's resource entry is not a directory";
            return false;
        }
        if (!find_entry(entry & ~subdirectory_bit, process_manifest, "the manifests' directory",
                        entry, found, problem))
            return false;
        if (!found) return true;
        if (!(entry & subdirectory_bit)) {
            problem = "the manifest's resource entry is not a directory";
            return false;
        }
        if (!find_entry(entry & ~subdirectory_bit, std::nullopt, "the manifest's directory", entry,
                        found, problem))
            return false;
        if (!found) return true;
        if (entry & subdirectory_bit) {
            problem = "the manifest's resource entry is a directory, not data";
            return false;
        }
        Bytes data_entry;
        if (!read_at(entry, 16, "the manifest's resource data entry", data_entry, problem))
            return false;
        uint32_t data_rva = read_u32(data_entry, 0), size = read_u32(data_entry, 4);
        if (size > largest_manifest) {
            problem = "the manifest is " + std::to_string(size) + " bytes, more than the " +
                      std::to_string(largest_manifest) + " that launcher-stamp reads";
            return false;
        }
        uint64_t offset = 0;
        if (!offset_of(sections, data_rva, size, offset) || !pieces.get(offset, size, manifest)) {
            problem = "the manifest's " + std::to_string(size) + " bytes at RVA " + hex(data_rva) +
                      " lie outside the file's data";
            return false;
        }
        present = true;
        return true;
    }

private:
    // `length` bytes at `at` from the root.
    bool read_at(uint64_t at, uint64_t length, const std::string& what, Bytes& bytes,
                 std::string& problem)
    {
        uint64_t offset = 0;
        if (offset_of(sections, root + at, length, offset) && pieces.get(offset, length, bytes))
            return true;
        problem = what + " lies outside the file's data";
        return false;
    }

    // In the directory at `at` from the root, the entry with the number
    // `id`, or the first entry when there is no `id`.
    bool find_entry(uint64_t at, std::optional<uint32_t> id, const std::string& what,
                    uint32_t& entry, bool& found, std::string& problem)
    {
        found = false;
        Bytes header, entries;
        if (!read_at(at, 16, what, header, problem)) return false;
        uint64_t named = read_u16(header, 12), numbered = read_u16(header, 14);
        if (!read_at(at + 16, 8 * (named + numbered), what, entries, problem)) return false;
        for (uint64_t i = id ? named : 0; i < named + numbered; ++i) {
            uint32_t name = read_u32(entries, size_t(8 * i));
            if (id && name != *id) continue;
            entry = read_u32(entries, size_t(8 * i + 4));
            found = true;
            return true;
        }
        return true;
    }

    Pieces& pieces;
    const std::vector<SectionSpan>& sections;
    uint64_t root;
};

bool not_a_program(ProgramFacts& facts, const std::string& why)
{
    facts.kind = ProgramKind::not_a_program;
    facts.why_not_a_program = why;
    return true;
}

// What the headers and resources say, or false when a read failed.
bool read_facts(Pieces& pieces, ProgramFacts& facts)
{
    Bytes dos, header, optional, table;
    if (!pieces.get(0, 2, dos) || dos[0] != 'M' || dos[1] != 'Z')
        return !pieces.failed && not_a_program(facts, "no MZ signature");
    if (!pieces.get(0, 64, dos))
        return !pieces.failed && not_a_program(facts, "it ends inside its DOS header");
    uint64_t pe = read_u32(dos, 0x3c);
    if (!pieces.get(pe, 24, header) || header[0] != 'P' || header[1] != 'E' || header[2] != 0 ||
        header[3] != 0)
        return !pieces.failed &&
               not_a_program(facts, "no PE signature: an MS-DOS or 16-bit program");
    uint64_t section_count = read_u16(header, 6), optional_size = read_u16(header, 20);
    uint32_t characteristics = read_u16(header, 22);
    if (!pieces.get(pe + 24, optional_size, optional))
        return !pieces.failed && not_a_program(facts, "its optional header is cut off");
    size_t directories = 0;
    if (optional_size >= 2 && read_u16(optional, 0) == 0x10b)
        directories = 96;
    else if (optional_size >= 2 && read_u16(optional, 0) == 0x20b)
        directories = 112;
    else
        return not_a_program(facts, "no PE32 or PE32+ optional header");
    if (optional.size() < directories)
        return not_a_program(facts, "its optional header is too short");
    if (!(characteristics & file_executable_image))
        return not_a_program(facts, "it is not marked as an executable image");

    facts.subsystem = read_u16(optional, 68);
    if (characteristics & file_dll) {
        facts.kind = ProgramKind::dll;
        return true;
    }
    if (facts.subsystem == subsystem_native) {
        facts.kind = ProgramKind::driver;
        return true;
    }
    if (facts.subsystem != subsystem_gui && facts.subsystem != subsystem_console) {
        facts.kind = ProgramKind::other_subsystem;
        return true;
    }
    facts.kind = facts.subsystem == subsystem_gui ? ProgramKind::gui : ProgramKind::console;

    size_t resource_entry = directories + 2 * 8;
    uint32_t directory_count = read_u32(optional, directories - 4);
    if (directory_count <= 2 || optional.size() < resource_entry + 8) return true;
    uint32_t resources = read_u32(optional, resource_entry);
    if (resources == 0) return true;

    if (!pieces.get(pe + 24 + optional_size, 40 * section_count, table)) {
        if (pieces.failed) return false;
        facts.manifest_problem = "the section table runs past the end of the file";
        return true;
    }
    std::vector<SectionSpan> sections;
    for (size_t at = 0; at < table.size(); at += 40)
        sections.push_back({read_u32(table, at + 12), read_u32(table, at + 8),
                            read_u32(table, at + 20), read_u32(table, at + 16)});

    ResourceWalk walk(pieces, sections, resources);
    Bytes manifest;
    bool found = false;
    if (!walk.manifest(manifest, found, facts.manifest_problem)) return !pieces.failed;
    if (found) facts.manifest = std::move(manifest);
    return true;
}

bool same_in_any_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

const char starts_nothing[] = "so the launcher would start nothing and exit 1";

// Why the manifest cannot be read, for the warning that says so.
std::string manifest_problem(const ProgramFacts& facts)
{
    if (!facts.manifest_problem.empty() || !facts.manifest_xml_error) return facts.manifest_problem;
    switch (facts.manifest_xml_error->code) {
        case Code::manifest_not_well_formed:
            return "its XML is not well-formed";
        case Code::manifest_has_doctype:
            return "its XML declares a document type, which launcher-stamp does not read";
        case Code::manifest_reader_unavailable:
            return "Windows' XML reader is not to be had: " +
                   facts.manifest_xml_error->facts.system;
        default:
            return "its XML cannot be read";
    }
}

}  // namespace

bool is_execution_level_element(std::string_view namespace_uri, std::string_view local_name)
{
    return local_name == "requestedExecutionLevel" &&
           (namespace_uri == "urn:schemas-microsoft-com:asm.v1" ||
            namespace_uri == "urn:schemas-microsoft-com:asm.v2" ||
            namespace_uri == "urn:schemas-microsoft-com:asm.v3");
}

void ExecutionLevels::add(std::string level)
{
    if (!chosen || (!asks_for_administrator(*chosen) && asks_for_administrator(level)))
        chosen = std::move(level);
}

bool asks_for_administrator(std::string_view level)
{
    return same_in_any_case(level, "requireAdministrator") ||
           same_in_any_case(level, "highestAvailable");
}

bool read_program_facts(const FileReader& file, ProgramFacts& facts, std::string& error)
{
    facts = {};
    Pieces pieces(file);
    if (read_facts(pieces, facts) && !pieces.failed) return true;
    error = pieces.error;
    return false;
}

std::vector<std::string> program_warnings(const ProgramFacts& facts, const std::string& shown_path)
{
    std::string program = "the program file " + shown_path;
    switch (facts.kind) {
        case ProgramKind::not_a_program:
            return {program + " is not a Windows program (" + facts.why_not_a_program +
                    "): WinExec cannot start it, " + starts_nothing +
                    "; the command must start a program (.exe), with such a file as an "
                    "argument if need be"};
        case ProgramKind::dll:
            return {program + " is a DLL, not a program: WinExec cannot start it, " +
                    starts_nothing + "; start the program that loads it"};
        case ProgramKind::driver:
            return {program +
                    " is a driver (native subsystem), not a program that Windows starts for a "
                    "user: WinExec cannot start it, " +
                    starts_nothing + "; start a Windows program"};
        case ProgramKind::other_subsystem:
            return {program + " is for subsystem " + std::to_string(facts.subsystem) +
                    ", not a Windows GUI or console program: WinExec cannot start it, " +
                    starts_nothing + "; start a Windows program"};
        case ProgramKind::gui:
        case ProgramKind::console:
            break;
    }
    std::vector<std::string> warnings;
    if (std::string problem = manifest_problem(facts); !problem.empty())
        warnings.push_back(program + " has a manifest that cannot be read (" + problem +
                           "): Windows may refuse to start it, and whether it asks for "
                           "administrator rights is not known; check the program file");
    const std::string& level = facts.execution_level;
    bool required = same_in_any_case(level, "requireAdministrator");
    if (asks_for_administrator(level))
        warnings.push_back(
            program + " asks in its manifest for administrator rights (requestedExecutionLevel " +
            level + (required ? "" : ", which asks for them when an administrator runs it") +
            "): WinExec cannot start such a program without elevation and fails with error "
            "740, " +
            starts_nothing +
            ", silently; start it from a shortcut or through ShellExecute, which ask for "
            "elevation, or give it a manifest with asInvoker");
    if (facts.kind == ProgramKind::console)
        warnings.push_back(program +
                           " is a console program, so a console window opens for it, since the "
                           "launcher has none to share; if that window is not wanted, start the "
                           "program's GUI build instead (such as pythonw.exe for python.exe)");
    return warnings;
}
