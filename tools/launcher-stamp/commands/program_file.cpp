#include "commands/program_file.h"

#include "platform/files.h"
#include "platform/manifest_xml.h"

namespace {

// The open file, as the pieces that core/program_facts.h asks for.
class OpenProgramFile final : public ByteSource {
public:
    OpenProgramFile(const FileHandle& file, uint64_t size) : file_(file), size_(size) {}
    uint64_t size() const override { return size_; }

    Result<Bytes> read(uint64_t offset, size_t count) const override
    {
        Bytes bytes(count);
        for (size_t done = 0; done < count;) {
            Result<size_t> got = read_at(file_, offset + done, bytes.data() + done, count - done);
            if (!got) return got.error();
            if (*got == 0) return failure(Code::program_became_shorter);
            done += *got;
        }
        return bytes;
    }

private:
    const FileHandle& file_;
    uint64_t size_;
};

}  // namespace

Result<ProgramFacts> read_program_file(const std::string& path)
{
    Result<FileHandle> file = open_to_read(path);
    if (!file) {
        // A device or a folder that cannot even be opened for reading.
        if (file.error().code == Code::file_not_regular) return failure(Code::program_not_regular);
        return file.error();
    }
    Result<FileFacts> facts = facts_of(*file);
    if (!facts) return facts.error();
    if (facts->kind != FileKind::regular) return failure(Code::program_not_regular);
    Result<ProgramFacts> program = read_program_facts(OpenProgramFile(*file, facts->size));
    if (program) read_execution_level(*program);
    return program;
}
