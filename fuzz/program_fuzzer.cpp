// Fuzzes the reading of a program's own file (--program): any bytes give
// facts, never a read outside the file, and never more than a bounded
// amount read; a read that fails is an error, never taken for a file
// without a manifest; and the manifest's XML reader takes any bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/program_facts.h"
#include "platform/manifest_xml.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

// The most that one run reads: the headers, a full section table, three
// resource directories of 65,535 entries each, and the manifest.
constexpr uint64_t most_read =
    64 + 24 + 65535 + 65535 * 40 + 3 * (16 + 8 * 131070) + 16 + uint64_t(largest_manifest);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t total = 0;
    size_t reads = 0, failing_read = size == 0 ? 0 : size_t(data[0] % 8);
    bool fail = false;
    FileReader file{size,
                    [&](uint64_t offset, size_t length, unsigned char* into, std::string& error) {
                        require(offset <= size && length <= size - offset && length > 0);
                        total += length;
                        require(total <= most_read);
                        if (fail && reads++ == failing_read) {
                            error = "cannot read: failed on purpose";
                            return false;
                        }
                        std::memcpy(into, data + offset, length);
                        return true;
                    }};

    ProgramFacts facts;
    std::string error;
    require(read_program_facts(file, facts, error));
    require(error.empty());
    if (facts.kind == ProgramKind::not_a_program) require(!facts.why_not_a_program.empty());
    std::vector<std::string> warnings = program_warnings(facts, "p.exe");
    require(facts.kind == ProgramKind::gui || facts.kind == ProgramKind::console ||
            warnings.size() == 1);

    // The same bytes with one read failing: an error, or no such read.
    size_t reads_needed = 0;
    FileReader counting{size,
                        [&](uint64_t offset, size_t length, unsigned char* into, std::string&) {
                            ++reads_needed;
                            std::memcpy(into, data + offset, length);
                            return true;
                        }};
    ProgramFacts again;
    require(read_program_facts(counting, again, error));
    total = 0;
    fail = true;
    bool read = read_program_facts(file, again, error);
    require(read == (failing_read >= reads_needed));
    require(read || error == "cannot read: failed on purpose");

    // The XML reader, on the manifest and on the bytes themselves.
    if (facts.manifest) {
        require(facts.manifest->size() <= largest_manifest);
        read_execution_level(facts);
    }
    (void)requested_execution_level(Bytes(data, data + size));
    return 0;
}
