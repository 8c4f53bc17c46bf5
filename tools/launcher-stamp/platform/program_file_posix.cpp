#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "core/program_facts.h"
#include "platform/manifest_xml.h"

bool read_program_file(const std::string& path, ProgramFacts& facts, std::string& error)
{
    // O_NONBLOCK, so that a FIFO does not hold the open; it is refused below.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat status;
    bool read = false;
    if (fstat(fd, &status) != 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
    } else {
        FileReader file{
            uint64_t(status.st_size),
            [fd](uint64_t offset, size_t length, unsigned char* into, std::string& why) {
                for (size_t done = 0; done < length;) {
                    ssize_t got = pread(fd, into + done, length - done, off_t(offset + done));
                    if (got < 0 && errno == EINTR) continue;
                    if (got <= 0) {
                        why = got < 0 ? std::string("cannot read: ") + std::strerror(errno)
                                      : "cannot read: the file became shorter";
                        return false;
                    }
                    done += size_t(got);
                }
                return true;
            }};
        read = read_program_facts(file, facts, error);
        if (read) read_execution_level(facts);
    }
    close(fd);
    return read;
}
