#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_replacement.h"

namespace {

std::string system_error(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The temporary file of the replacement under way, for the signal handler
// to remove when an interrupt ends the run.
char temporary_in_progress[4096];

void remove_temporary_and_end(int signal_number)
{
    if (temporary_in_progress[0] != '\0') unlink(temporary_in_progress);
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// While it lives, an interrupt removes the temporary file before the run
// ends, and a file-size limit makes write() fail with EFBIG, which is
// reported, instead of ending the run with SIGXFSZ.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(const std::string& path)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        if (path.size() >= sizeof temporary_in_progress) return;
        std::memcpy(temporary_in_progress, path.c_str(), path.size() + 1);
        for (int interrupt : interrupts) ::signal(interrupt, remove_temporary_and_end);
    }
    ~TemporaryFileGuard()
    {
        for (int interrupt : interrupts) ::signal(interrupt, SIG_DFL);
        temporary_in_progress[0] = '\0';
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
};

mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void flush_folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// NAME.launcher-stamp-PID.tmp, beside NAME: a name that says whose it is.
std::string temporary_name_for(const std::string& target)
{
    return target + ".launcher-stamp-" + std::to_string(getpid()) + ".tmp";
}

}  // namespace

bool read_whole_file(const std::string& path, Bytes& bytes, std::string& error)
{
    // Not blocking, so that a FIFO is refused below rather than waited on.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = system_error("cannot open");
        return false;
    }
    // A folder, a device or a FIFO is refused: a read of one may never end.
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "not a regular file";
        close(fd);
        return false;
    }
    bytes.clear();
    unsigned char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < 0) error = system_error("cannot read");
    close(fd);
    return got == 0;
}

bool path_exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

bool replace_file(const std::string& target, const std::string& permissions_from,
                  const Bytes& bytes, std::string& error)
{
    struct stat status;
    mode_t mode = new_file_mode();
    if (stat(target.c_str(), &status) == 0 ||
        (!permissions_from.empty() && stat(permissions_from.c_str(), &status) == 0))
        mode = status.st_mode & 07777;
    else if (errno != ENOENT) {
        error = system_error("cannot read the permissions");
        return false;
    }

    std::string temporary = temporary_name_for(target);
    TemporaryFileGuard guard(temporary);
    int fd = open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = system_error("cannot create " + temporary);
        return false;
    }
    auto give_up = [&](const std::string& reason) {
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        error = reason + "; the file is unchanged";
        return false;
    };

    for (size_t done = 0; done < bytes.size();) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return give_up(system_error("cannot write " + temporary));
        done += size_t(wrote);
    }
    if (fchmod(fd, mode) != 0) return give_up(system_error("cannot set the permissions"));
    if (fsync(fd) != 0) return give_up(system_error("cannot flush " + temporary + " to disk"));
    int closed = close(fd);
    fd = -1;
    if (closed != 0) return give_up(system_error("cannot write " + temporary));

    Bytes written;
    std::string read_error;
    if (!read_whole_file(temporary, written, read_error) || written != bytes)
        return give_up("what was written to " + temporary + " does not read back the same");
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        return give_up(system_error("cannot replace it"));
    flush_folder_of(target);
    return true;
}
