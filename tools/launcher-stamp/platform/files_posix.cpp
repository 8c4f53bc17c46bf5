#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "replace/file_replacement.h"

namespace {

std::string system_error(const std::string& what, int error_number = errno)
{
    return what + ": " + std::strerror(error_number);
}

std::string kind_of(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

std::string not_regular(mode_t mode)
{
    return "is " + kind_of(mode) + ", not a regular file";
}

// The temporary file of the replacement under way, for the signal handler
// to remove when an interrupt ends the run; null when there is none.
const char* volatile temporary_in_progress = nullptr;

void remove_temporary_and_end(int signal_number)
{
    if (const char* temporary = temporary_in_progress) unlink(temporary);
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t interrupt_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int interrupt : interrupts) sigaddset(&set, interrupt);
    return set;
}

// While it lives, an interrupt removes the temporary file before the run
// ends by that signal; an interrupt that the run inherited as ignored (nohup)
// stays ignored. A file-size limit makes write() fail with EFBIG, which is
// reported, instead of ending the run with SIGXFSZ. From commit() on, the
// interrupts are blocked to the end of the run: the file has changed, and
// the run goes on to say so.
class InterruptGuard {
public:
    InterruptGuard()
    {
        ::signal(SIGXFSZ, SIG_IGN);
        struct sigaction handler {};
        handler.sa_handler = remove_temporary_and_end;
        sigemptyset(&handler.sa_mask);
        for (size_t i = 0; i < std::size(interrupts); ++i) {
            sigaction(interrupts[i], nullptr, &inherited[i]);
            if (inherited[i].sa_handler != SIG_IGN) sigaction(interrupts[i], &handler, nullptr);
        }
    }
    ~InterruptGuard()
    {
        temporary_in_progress = nullptr;
        for (size_t i = 0; i < std::size(interrupts); ++i)
            sigaction(interrupts[i], &inherited[i], nullptr);
        if (!committed) unblock();
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    void block()
    {
        sigset_t set = interrupt_set();
        sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    void unblock()
    {
        sigset_t set = interrupt_set();
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }
    void commit()
    {
        temporary_in_progress = nullptr;
        committed = true;
    }

private:
    struct sigaction inherited[std::size(interrupts)];
    bool committed = false;
};

mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename durable. A file system that cannot flush a folder says
// EINVAL; that is no failure.
bool flush_folder_of(const std::string& path, std::string& error)
{
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = system_error("cannot open its folder");
        return false;
    }
    bool flushed = fsync(fd) == 0 || errno == EINVAL;
    if (!flushed) error = system_error("cannot flush its folder to disk");
    close(fd);
    return flushed;
}

// What replace_file found at the target's name: the file that a symbolic
// link names is the one replaced.
struct Target {
    std::string path;  // after symbolic links
    bool exists = false;
    struct stat status {};
};

bool find_target(const std::string& name, Target& target, std::string& error)
{
    target.path = name;
    struct stat link_status;
    if (lstat(name.c_str(), &link_status) != 0) {
        if (errno == ENOENT) return true;
        error = system_error("cannot look it up");
        return false;
    }
    if (S_ISLNK(link_status.st_mode)) {
        char* resolved = realpath(name.c_str(), nullptr);
        if (resolved == nullptr) {
            error = system_error("is a symbolic link that cannot be followed");
            return false;
        }
        target.path = resolved;
        std::free(resolved);
    }
    if (stat(target.path.c_str(), &target.status) != 0) {
        error = system_error("cannot look it up");
        return false;
    }
    if (!S_ISREG(target.status.st_mode)) {
        error = not_regular(target.status.st_mode);
        return false;
    }
    target.exists = true;
    return true;
}

// Creates the temporary file beside `target` under a name that nothing has.
int create_temporary(const std::string& target, InterruptGuard& guard, std::string& temporary,
                     std::string& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporary_name_for(target, random_token());
        // Blocked, so that the handler removes only a file that this run made.
        guard.block();
        int fd = open(temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        int open_error = errno;
        if (fd >= 0) temporary_in_progress = temporary.c_str();
        guard.unblock();
        if (fd >= 0) return fd;
        if (open_error != EEXIST) {
            error = system_error("cannot create " + shown_name(temporary), open_error);
            return -1;
        }
    }
    error = "cannot create a temporary file beside it: every name tried exists";
    return -1;
}

// Writes `bytes` to `fd` from its start, and reads them back through the
// same descriptor, which works whatever the file's permissions.
bool write_and_read_back(int fd, const Bytes& bytes, const std::string& temporary,
                         std::string& error)
{
    for (size_t done = 0; done < bytes.size();) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = system_error("cannot write " + shown_name(temporary), wrote == 0 ? EIO : errno);
            return false;
        }
        done += size_t(wrote);
    }
    if (fsync(fd) != 0) {
        error = system_error("cannot flush " + shown_name(temporary) + " to disk");
        return false;
    }
    Bytes written(bytes.size() + 1);
    size_t got = 0;
    while (got < written.size()) {
        ssize_t part = pread(fd, written.data() + got, written.size() - got, off_t(got));
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) break;
        got += size_t(part);
    }
    written.resize(got);
    if (written != bytes) {
        error = "what was written to " + shown_name(temporary) + " does not read back the same";
        return false;
    }
    return true;
}

// Renames the temporary file to `target`; when the target was absent,
// without replacing anything that has appeared there since.
bool commit_rename(const std::string& temporary, const std::string& target, bool must_be_new,
                   std::string& error)
{
    if (!must_be_new) {
        if (std::rename(temporary.c_str(), target.c_str()) == 0) return true;
    } else if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
               0) {
        return true;
    } else if (errno == EINVAL || errno == ENOSYS) {
        // A file system without RENAME_NOREPLACE: link() never replaces.
        if (link(temporary.c_str(), target.c_str()) == 0) {
            unlink(temporary.c_str());
            return true;
        }
    }
    error = errno == EEXIST ? "appeared while launcher-stamp was writing it, so it is not replaced"
                            : system_error("cannot replace it");
    return false;
}

}  // namespace

ReadResult read_regular_file(const std::string& path, size_t limit,
                             const std::string& too_large_for, Bytes& bytes, std::string& error)
{
    bytes.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = system_error("cannot open");
        return errno == ENOENT ? ReadResult::absent : ReadResult::failed;
    }
    auto fail = [&](const std::string& reason) {
        close(fd);
        error = reason;
        bytes.clear();
        return ReadResult::failed;
    };
    auto too_large = [&](const std::string& size) {
        return fail("is " + size + " bytes, too large for " + too_large_for);
    };
    struct stat status;
    if (fstat(fd, &status) != 0) return fail(system_error("cannot read"));
    if (!S_ISREG(status.st_mode)) return fail(not_regular(status.st_mode));
    if (uint64_t(status.st_size) > limit) return too_large(std::to_string(status.st_size));

    // At most one byte more than `limit`, for a file that grows meanwhile.
    bytes.resize(limit + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t part = read(fd, bytes.data() + got, bytes.size() - got);
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) return fail(system_error("cannot read"));
        if (part == 0) break;
        got += size_t(part);
    }
    if (got > limit) return too_large("more than " + std::to_string(limit));
    bytes.resize(got);
    close(fd);
    return ReadResult::read;
}

bool replace_file(const std::string& name, const Replacement& how, const Bytes& bytes,
                  std::string& error, std::vector<std::string>& warnings)
{
    Target target;
    if (!find_target(name, target, error)) return false;
    if (target.exists && how.target_was_absent) {
        error = "appeared while launcher-stamp was writing it, so it is not replaced";
        return false;
    }

    mode_t mode = new_file_mode();
    bool keep_owner = false;
    if (target.exists) {
        mode = target.status.st_mode & 07777;
        keep_owner = true;
    } else if (!how.permissions_from.empty()) {
        struct stat source;
        if (stat(how.permissions_from.c_str(), &source) != 0) {
            error =
                system_error("cannot read the permissions of " + shown_name(how.permissions_from));
            return false;
        }
        mode = source.st_mode & 07777;
        // setuid and setgid are for the owner and group they came with.
        if (source.st_uid != geteuid() || source.st_gid != getegid()) mode &= ~mode_t(06000);
    }

    InterruptGuard guard;
    std::string temporary;
    int fd = create_temporary(target.path, guard, temporary, error);
    if (fd < 0) return false;
    auto give_up = [&](const std::string& reason) {
        if (fd >= 0) close(fd);
        error = reason + "; the file is unchanged";
        if (unlink(temporary.c_str()) != 0)
            error += system_error(", but the temporary file " + shown_name(temporary) +
                                  " is left behind, since it cannot be removed");
        return false;
    };

    if (keep_owner && (target.status.st_uid != geteuid() || target.status.st_gid != getegid()) &&
        fchown(fd, target.status.st_uid, target.status.st_gid) != 0) {
        if (mode & 06000)
            warnings.push_back("its owner and group could not be kept (" +
                               std::string(std::strerror(errno)) +
                               "), so it lost its setuid and setgid bits");
        else
            warnings.push_back("its owner and group could not be kept (" +
                               std::string(std::strerror(errno)) + ")");
        mode &= ~mode_t(06000);
    }
    if (fchmod(fd, mode) != 0) return give_up(system_error("cannot set the permissions"));
    std::string reason;
    if (!write_and_read_back(fd, bytes, temporary, reason)) return give_up(reason);
    int closed = close(fd);
    fd = -1;
    if (closed != 0) return give_up(system_error("cannot write " + shown_name(temporary)));

    guard.block();
    if (!commit_rename(temporary, target.path, !target.exists, reason)) return give_up(reason);
    guard.commit();
    if (target.exists && target.status.st_nlink > 1)
        warnings.push_back(
            std::to_string(target.status.st_nlink - 1) +
            (target.status.st_nlink == 2 ? " other hard link keeps" : " other hard links keep") +
            " the old launcher; this name now has a file of its own");
    if (!flush_folder_of(target.path, reason)) {
        error = "was replaced, but " + reason + "; a power cut may still undo the change";
        return false;
    }
    return true;
}
