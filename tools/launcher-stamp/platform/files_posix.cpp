#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/files.h"

namespace {

Error system_failure(Code code, int error_number = errno)
{
    return failure(code, {.system = std::strerror(error_number)});
}

int fd_of(const FileHandle& file)
{
    return static_cast<int>(file.handle());
}

FileKind kind_of(mode_t mode)
{
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::folder;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISCHR(mode)) return FileKind::character_device;
    if (S_ISBLK(mode)) return FileKind::block_device;
    if (S_ISSOCK(mode)) return FileKind::socket;
    return FileKind::other;
}

// O_NONBLOCK: opening a FIFO must not wait for a writer.
Result<FileHandle> open_for_reading(const std::string& name, Code code)
{
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return system_failure(errno == ENOENT ? Code::file_absent : code);
    return FileHandle(fd);
}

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

// The copying of ACLs and extended attributes by libacl and libattr, which
// report through an error_context: the first error is kept.
struct RightsCopy {
    error_context context;  // first, for the callbacks to find the rest
    bool owner_kept = false;
    bool dropped_capabilities = false;
    std::string attribute{};  // the one being copied
    std::optional<Error> first_error{};
    Code code = Code::file_acl_not_copied;
};

void note_copy_error(error_context* context, const char*, ...)
{
    auto& copy = *reinterpret_cast<RightsCopy*>(context);
    if (copy.first_error) return;
    // libattr reports a destination without extended attributes only at the
    // end, whichever attribute it was.
    std::string attribute = errno == ENOTSUP ? "" : copy.attribute;
    copy.first_error = failure(copy.code, {.name = attribute, .system = std::strerror(errno)});
}

// Which extended attributes attr_copy_fd copies: not the ACLs, which
// perm_copy_fd has copied as ACLs; not file capabilities, which are, like
// setuid, for the owner they came with, unless the owner is kept; nor what
// /etc/xattr.conf says that a copy skips (security.evm, which only the
// kernel writes, and other file systems' own). security.selinux and the
// other security attributes are copied.
int copies_attribute(const char* name, error_context* context)
{
    auto& copy = *reinterpret_cast<RightsCopy*>(context);
    std::string_view attribute = name;
    copy.attribute = name;
    if (attribute == "system.posix_acl_access" || attribute == "system.posix_acl_default") return 0;
    if (attribute == "security.capability" && !copy.owner_kept) {
        copy.dropped_capabilities = true;
        return 0;
    }
    return attr_copy_check_permissions(name, nullptr);
}

// The interrupts that remove the temporary file.
constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t interrupt_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int interrupt : interrupts) sigaddset(&set, interrupt);
    return set;
}

void hold_interrupts(int how)
{
    sigset_t set = interrupt_set();
    sigprocmask(how, &set, nullptr);
}

// The temporary file of the replacement under way, for the signal handler
// to remove when an interrupt ends the run; null when there is none.
const char* volatile temporary_in_progress = nullptr;
struct sigaction inherited[std::size(interrupts)];

void remove_temporary_and_end(int signal_number)
{
    if (const char* temporary = temporary_in_progress) unlink(temporary);
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

Status FileHandle::close()
{
    if (handle_ == -1) return {};
    int closed = ::close(static_cast<int>(std::exchange(handle_, -1)));
    if (closed != 0) return system_failure(Code::file_cannot_write);
    return {};
}

Result<FileHandle> open_to_read(const std::string& name)
{
    return open_for_reading(name, Code::file_cannot_open);
}

Result<FileHandle> open_to_inspect(const std::string& name)
{
    return open_for_reading(name, Code::file_cannot_look_up);
}

Result<FileFacts> facts_of(const FileHandle& file)
{
    struct stat status;
    if (fstat(fd_of(file), &status) != 0) return system_failure(Code::file_cannot_read);
    return FileFacts{kind_of(status.st_mode), uint64_t(status.st_size)};
}

Result<uint64_t> link_count(const FileHandle& file)
{
    struct stat status;
    if (fstat(fd_of(file), &status) != 0) return system_failure(Code::file_cannot_read);
    return uint64_t(status.st_nlink);
}

Result<size_t> read_at(const FileHandle& file, uint64_t offset, unsigned char* into, size_t count)
{
    for (;;) {
        ssize_t part = pread(fd_of(file), into, count, off_t(offset));
        if (part >= 0) return size_t(part);
        if (errno != EINTR) return system_failure(Code::file_cannot_read);
    }
}

Result<size_t> write_some(const FileHandle& file, const unsigned char* bytes, size_t count)
{
    for (;;) {
        ssize_t wrote = write(fd_of(file), bytes, count);
        if (wrote > 0) return size_t(wrote);
        if (wrote == 0) return system_failure(Code::file_cannot_write, EIO);
        if (errno != EINTR) return system_failure(Code::file_cannot_write);
    }
}

Status flush_to_disk(const FileHandle& file)
{
    if (fsync(fd_of(file)) != 0) return system_failure(Code::file_cannot_flush);
    return {};
}

Result<std::string> final_name(const std::string& name)
{
    struct stat status;
    if (lstat(name.c_str(), &status) != 0) {
        if (errno == ENOENT) return name;
        return system_failure(Code::file_cannot_look_up);
    }
    if (!S_ISLNK(status.st_mode)) return name;
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return system_failure(Code::file_link_unfollowable);
    std::string followed = resolved;
    std::free(resolved);
    return followed;
}

// The order matters: fchown clears setuid, setgid and file capabilities, so
// it comes first; the ACL, then the mode, whose group bits are the ACL's
// mask where there is one; then the extended attributes.
Result<std::vector<Warning>> copy_rights(const RightsSource* from, const FileHandle& onto,
                                         const std::string& onto_name)
{
    int fd = fd_of(onto);
    if (from == nullptr) {
        if (fchmod(fd, new_file_mode()) != 0)
            return system_failure(Code::file_cannot_set_permissions);
        return std::vector<Warning>();
    }
    int source = fd_of(from->file);
    struct stat status, made;
    if (fstat(source, &status) != 0 || fstat(fd, &made) != 0)
        return failure(Code::file_rights_unreadable,
                       {.name = from->name, .system = std::strerror(errno)});
    mode_t mode = status.st_mode & 07777;
    RightsCopy copy{.context = {note_copy_error, nullptr, nullptr}};
    std::vector<Warning> warnings;
    int owner_error = 0;
    if (from->is_replaced) {
        copy.owner_kept = fchown(fd, status.st_uid, status.st_gid) == 0;
        owner_error = errno;
    } else {
        // A copy belongs to whoever makes it: setuid, setgid and file
        // capabilities only when it has the owner and group they came with.
        copy.owner_kept = status.st_uid == made.st_uid && status.st_gid == made.st_gid;
    }
    if (!copy.owner_kept) mode &= ~mode_t(06000);

    if (perm_copy_fd(from->name.c_str(), source, onto_name.c_str(), fd, &copy.context) != 0)
        return copy.first_error.value_or(system_failure(Code::file_acl_not_copied));
    if (fchmod(fd, mode) != 0) return system_failure(Code::file_cannot_set_permissions);
    copy.code = Code::file_attribute_not_copied;
    if (attr_copy_fd(from->name.c_str(), source, onto_name.c_str(), fd, copies_attribute,
                     &copy.context) != 0)
        return copy.first_error.value_or(system_failure(Code::file_attribute_not_copied));

    if (from->is_replaced && !copy.owner_kept) {
        uint64_t lost = (status.st_mode & 06000 ? uint64_t(lost_setuid_setgid) : 0) |
                        (copy.dropped_capabilities ? uint64_t(lost_capabilities) : 0);
        warnings.push_back(
            {WarningCode::owner_not_kept, {.system = std::strerror(owner_error), .value = lost}});
    }
    return warnings;
}

Status rename_replacing(const std::string& temporary, const std::string& target)
{
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        return system_failure(Code::file_cannot_replace);
    return {};
}

Status rename_without_replacing(const std::string& temporary, const std::string& target)
{
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without RENAME_NOREPLACE: link() never replaces.
        if (link(temporary.c_str(), target.c_str()) == 0) {
            unlink(temporary.c_str());
            return {};
        }
    }
    if (errno == EEXIST) return failure(Code::file_appeared_at_rename);
    return system_failure(Code::file_cannot_replace);
}

// A file system that cannot flush a folder says EINVAL; that is no failure.
Status flush_folder_of(const std::string& name)
{
    int fd = open(folder_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return system_failure(Code::file_replaced_folder_unopenable);
    FileHandle folder(fd);
    if (fsync(fd) != 0 && errno != EINVAL)
        return system_failure(Code::file_replaced_folder_not_flushed);
    return {};
}

Status remove_file(const std::string& name)
{
    if (unlink(name.c_str()) != 0)
        return system_failure(errno == ENOENT ? Code::file_absent : Code::file_cannot_remove);
    return {};
}

// A file-size limit makes write() fail with EFBIG, which is reported,
// instead of ending the run with SIGXFSZ.
TemporaryFile::TemporaryFile()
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

TemporaryFile::~TemporaryFile()
{
    temporary_in_progress = nullptr;
    for (size_t i = 0; i < std::size(interrupts); ++i)
        sigaction(interrupts[i], &inherited[i], nullptr);
    if (!committed_) hold_interrupts(SIG_UNBLOCK);
}

Result<FileHandle> TemporaryFile::create(const std::string& name, const RightsSource*)
{
    // Held off, so that the handler removes only a file that this run made.
    hold_interrupts(SIG_BLOCK);
    int fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    int open_error = errno;
    if (fd >= 0) {
        name_ = name;
        temporary_in_progress = name_.c_str();
    }
    hold_interrupts(SIG_UNBLOCK);
    if (fd >= 0) return FileHandle(fd);
    if (open_error == EEXIST) return failure(Code::file_name_taken);
    return failure(Code::file_temporary_uncreatable,
                   {.name = name, .system = std::strerror(open_error)});
}

void TemporaryFile::release()
{
    temporary_in_progress = nullptr;
}

Status TemporaryFile::commit(const std::function<Status()>& rename)
{
    hold_interrupts(SIG_BLOCK);
    Status renamed = rename();
    if (!renamed) {
        hold_interrupts(SIG_UNBLOCK);
        return renamed;
    }
    temporary_in_progress = nullptr;
    committed_ = true;
    return renamed;
}

void end_interrupt_hold()
{
    hold_interrupts(SIG_UNBLOCK);
}
