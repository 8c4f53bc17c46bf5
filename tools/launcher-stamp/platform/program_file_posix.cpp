#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/manifest_xml.h"
#include "platform/program_file.h"

namespace {

class ProgramFileSource final : public ByteSource {
public:
    ProgramFileSource(int descriptor, uint64_t bytes) : fd(descriptor), length(bytes) {}
    uint64_t size() const override { return length; }

    Result<Bytes> read(uint64_t offset, size_t count) const override
    {
        Bytes bytes(count);
        for (size_t done = 0; done < count;) {
            ssize_t got = pread(fd, bytes.data() + done, count - done, off_t(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0)
                return failure(Code::program_cannot_read, {.system = std::strerror(errno)});
            if (got == 0) return failure(Code::program_became_shorter);
            done += size_t(got);
        }
        return bytes;
    }

private:
    int fd;
    uint64_t length;
};

}  // namespace

Result<ProgramFacts> read_program_file(const std::string& path)
{
    // O_NONBLOCK, so that a FIFO does not hold the open; it is refused below.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure(Code::program_cannot_open, {.system = std::strerror(errno)});
    struct stat status;
    Result<ProgramFacts> facts = failure(Code::program_not_regular);
    if (fstat(fd, &status) != 0)
        facts = failure(Code::program_cannot_read, {.system = std::strerror(errno)});
    else if (S_ISREG(status.st_mode))
        facts = read_program_facts(ProgramFileSource(fd, uint64_t(status.st_size)));
    close(fd);
    if (facts) read_execution_level(*facts);
    return facts;
}
