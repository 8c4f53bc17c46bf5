// Fuzzes the reading of a program's own file (--program): any bytes give
// facts, never a read outside the file, and never more than a bounded
// amount read; a read that fails is an error, never taken for a file
// without a manifest; and the manifest's XML reader takes any bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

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

// The fuzzer's bytes as a file, which counts what is read and can fail
// its read number `failing` on purpose.
class FuzzedFile final : public ByteSource {
public:
    FuzzedFile(const uint8_t* bytes, size_t length, std::optional<size_t> failing)
        : data(bytes), size_(length), failing_read(failing)
    {
    }
    uint64_t size() const override { return size_; }
    Result<Bytes> read(uint64_t offset, size_t length) const override
    {
        require(offset <= size_ && length <= size_ - offset);
        total += length;
        require(total <= most_read);
        if (failing_read && reads++ == *failing_read)
            return failure(Code::file_cannot_read, {.system = "failed on purpose"});
        ++reads_done;
        return Bytes(data + offset, data + offset + length);
    }
    mutable size_t reads = 0, reads_done = 0;

private:
    const uint8_t* data;
    size_t size_;
    std::optional<size_t> failing_read;
    mutable uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedFile file(data, size, std::nullopt);
    Result<ProgramFacts> facts = read_program_facts(file);
    require(bool(facts));
    if (facts->kind == ProgramKind::not_a_program) require(facts->why_not_a_program.has_value());
    std::vector<Warning> warnings = program_warnings(*facts, "p.exe");
    require(facts->kind == ProgramKind::gui || facts->kind == ProgramKind::console ||
            warnings.size() == 1);

    // The same bytes with one read failing: an error, or no such read.
    size_t failing_read = size == 0 ? 0 : size_t(data[0] % 8);
    FuzzedFile failing(data, size, failing_read);
    Result<ProgramFacts> again = read_program_facts(failing);
    require(bool(again) == (failing_read >= file.reads_done));
    require(again || again.error().code == Code::file_cannot_read);

    // The XML reader, on the manifest and on the bytes themselves.
    if (facts->manifest) {
        require(facts->manifest->size() <= largest_manifest);
        read_execution_level(*facts);
    }
    (void)requested_execution_level(Bytes(data, data + size));
    return 0;
}
