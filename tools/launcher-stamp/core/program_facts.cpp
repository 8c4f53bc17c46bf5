#include "core/program_facts.h"

#include <algorithm>
#include <optional>

#include "core/pe_image.h"

namespace {

constexpr uint16_t file_executable_image = 0x0002;
constexpr uint16_t file_dll = 0x2000;
constexpr unsigned subsystem_native = 1, subsystem_gui = 2, subsystem_console = 3;
constexpr uint32_t resource_manifest = 24;  // RT_MANIFEST
constexpr uint32_t process_manifest = 1;    // the one that CreateProcess reads
constexpr uint32_t subdirectory_bit = 0x80000000;

// The file offset of `length` bytes at `rva`, when a section holds them
// all in the file's raw data.
std::optional<uint64_t> offset_of(const std::vector<PeSection>& sections, uint64_t rva,
                                  uint64_t length)
{
    for (const PeSection& s : sections) {
        uint64_t extent = std::max(s.virtual_size, s.raw_size);
        if (rva < s.virtual_address || rva - s.virtual_address >= extent) continue;
        uint64_t within = rva - s.virtual_address;
        if (within > s.raw_size || length > s.raw_size - within) return std::nullopt;
        return s.raw_offset + within;
    }
    return std::nullopt;
}

// What the walk down the resources found: the manifest's bytes, none, or
// the damage that stopped it.
struct Found {
    std::optional<Bytes> manifest;
    std::optional<Error> problem;
};

// Walks the resource directory, at `root` (an RVA), down to the process
// manifest: type 24, name 1, its first language.
class ResourceWalk {
public:
    ResourceWalk(const ByteSource& source, const std::vector<PeSection>& spans, uint64_t directory)
        : file(source), sections(spans), root(directory)
    {
    }

    // An error only when the file cannot be read.
    Result<Found> manifest()
    {
        Result<Entry> types = find_entry(0, resource_manifest, ResourcePart::directory);
        if (!types || !types->found) return finding(types);
        if (!(types->value & subdirectory_bit))
            return Found{{}, failure(Code::manifest_entry_not_directory)};
        Result<Entry> names = find_entry(types->value & ~subdirectory_bit, process_manifest,
                                         ResourcePart::manifests_directory);
        if (!names || !names->found) return finding(names);
        if (!(names->value & subdirectory_bit))
            return Found{{}, failure(Code::manifest_entry_not_directory)};
        Result<Entry> language = find_entry(names->value & ~subdirectory_bit, std::nullopt,
                                            ResourcePart::manifest_directory);
        if (!language || !language->found) return finding(language);
        if (language->value & subdirectory_bit)
            return Found{{}, failure(Code::manifest_entry_is_directory)};

        Result<std::optional<Bytes>> data_entry =
            read_at(language->value, 16, ResourcePart::data_entry);
        if (!data_entry) return data_entry.error();
        if (!*data_entry) return Found{{}, outside(ResourcePart::data_entry)};
        uint32_t data_rva = read_u32(**data_entry, 0), size = read_u32(**data_entry, 4);
        if (size > largest_manifest)
            return Found{
                {}, failure(Code::manifest_too_large, {.size = size, .limit = largest_manifest})};
        std::optional<uint64_t> offset = offset_of(sections, data_rva, size);
        Result<std::optional<Bytes>> manifest =
            offset ? read_within(file, *offset, size) : std::optional<Bytes>();
        if (!manifest) return manifest.error();
        if (!*manifest)
            return Found{{},
                         failure(Code::manifest_outside_data, {.offset = data_rva, .size = size})};
        return Found{std::move(**manifest), {}};
    }

private:
    struct Entry {
        bool found = false;
        uint32_t value = 0;
        std::optional<Error> problem;
    };

    static Error outside(ResourcePart part)
    {
        return failure(Code::resources_outside_data, {.value = uint64_t(part)});
    }

    static Result<Found> finding(const Result<Entry>& entry)
    {
        if (!entry) return entry.error();
        return Found{{}, entry->problem};
    }

    // `length` bytes at `at` from the root, when a section holds them.
    Result<std::optional<Bytes>> read_at(uint64_t at, uint64_t length, ResourcePart)
    {
        std::optional<uint64_t> offset = offset_of(sections, root + at, length);
        if (!offset) return std::optional<Bytes>();
        return read_within(file, *offset, length);
    }

    // In the directory at `at` from the root, the entry with the number
    // `id`, or the first entry when there is no `id`.
    Result<Entry> find_entry(uint64_t at, std::optional<uint32_t> id, ResourcePart part)
    {
        Result<std::optional<Bytes>> header = read_at(at, 16, part);
        if (!header) return header.error();
        if (!*header) return Entry{false, 0, outside(part)};
        uint64_t named = read_u16(**header, 12), numbered = read_u16(**header, 14);
        Result<std::optional<Bytes>> entries = read_at(at + 16, 8 * (named + numbered), part);
        if (!entries) return entries.error();
        if (!*entries) return Entry{false, 0, outside(part)};
        for (uint64_t i = id ? named : 0; i < named + numbered; ++i) {
            uint32_t name = read_u32(**entries, 8 * i);
            if (id && name != *id) continue;
            return Entry{true, read_u32(**entries, 8 * i + 4), {}};
        }
        return Entry{};
    }

    const ByteSource& file;
    const std::vector<PeSection>& sections;
    uint64_t root;
};

// Whether an error of the PE reader says that the file is no PE image
// that Windows starts, rather than that it cannot be read.
bool says_not_a_program(Code code)
{
    switch (code) {
        case Code::no_mz_signature:
        case Code::dos_header_truncated:
        case Code::pe_header_past_end:
        case Code::no_pe_signature:
        case Code::optional_header_truncated:
        case Code::not_pe32_or_pe32_plus:
        case Code::optional_header_too_short:
            return true;
        default:
            return false;
    }
}

bool same_in_any_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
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

Result<ProgramFacts> read_program_facts(const ByteSource& file)
{
    ProgramFacts facts;
    Result<PeHeaders> headers = read_pe_headers(file);
    if (!headers) {
        if (!says_not_a_program(headers.error().code)) return headers.error();
        facts.why_not_a_program = headers.error();
        return facts;
    }
    const PeHeaders& pe = *headers;
    if (!(pe.characteristics & file_executable_image)) {
        facts.why_not_a_program = failure(Code::not_executable_image);
        return facts;
    }
    facts.subsystem = pe.subsystem;
    if (pe.characteristics & file_dll)
        facts.kind = ProgramKind::dll;
    else if (facts.subsystem == subsystem_native)
        facts.kind = ProgramKind::driver;
    else if (facts.subsystem != subsystem_gui && facts.subsystem != subsystem_console)
        facts.kind = ProgramKind::other_subsystem;
    else
        facts.kind = facts.subsystem == subsystem_gui ? ProgramKind::gui : ProgramKind::console;
    if (facts.kind != ProgramKind::gui && facts.kind != ProgramKind::console) return facts;

    std::optional<DataDirectory> resources = pe.directory(resource_directory);
    if (!resources || resources->address == 0) return facts;
    if (!pe.section_table_complete) {
        facts.manifest_problem = failure(Code::section_table_truncated);
        return facts;
    }
    Result<Found> found = ResourceWalk(file, pe.sections, resources->address).manifest();
    if (!found) return found.error();
    facts.manifest = std::move(found->manifest);
    facts.manifest_problem = std::move(found->problem);
    return facts;
}

std::vector<Warning> program_warnings(const ProgramFacts& facts, const std::string& path)
{
    auto warning = [&](WarningCode code, std::optional<Error> cause = {}, Facts more = {}) {
        more.name = path;
        Warning made{code, std::move(more)};
        if (cause) made.cause = std::make_shared<const Error>(std::move(*cause));
        return made;
    };
    switch (facts.kind) {
        case ProgramKind::not_a_program:
            return {warning(WarningCode::program_not_a_program, facts.why_not_a_program)};
        case ProgramKind::dll:
            return {warning(WarningCode::program_is_dll)};
        case ProgramKind::driver:
            return {warning(WarningCode::program_is_driver)};
        case ProgramKind::other_subsystem:
            return {warning(WarningCode::program_other_subsystem, {}, {.value = facts.subsystem})};
        case ProgramKind::gui:
        case ProgramKind::console:
            break;
    }
    std::vector<Warning> warnings;
    if (facts.manifest_problem)
        warnings.push_back(
            warning(WarningCode::program_manifest_unreadable, facts.manifest_problem));
    if (asks_for_administrator(facts.execution_level))
        warnings.push_back(
            warning(WarningCode::program_asks_for_administrator, {},
                    {.other_name = facts.execution_level,
                     .value = same_in_any_case(facts.execution_level, "requireAdministrator")}));
    if (facts.kind == ProgramKind::console)
        warnings.push_back(warning(WarningCode::program_is_console));
    return warnings;
}
