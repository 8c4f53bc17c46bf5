#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
int open_new(const char* path)
{
    return _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int write_some(int fd, const unsigned char* data, size_t size)
{
    return _write(fd, data, unsigned(size));
}
int flush_to_disk(int fd)
{
    return _commit(fd);
}
int close_file(int fd)
{
    return _close(fd);
}
int process_id()
{
    return _getpid();
}
bool rename_over(const std::string& from, const std::string& to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // For the message: the C library's errno does not see Windows' reason.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}
void flush_folder_of(const std::string&) {}  // the rename was written through
#else
int open_new(const char* path)
{
    return open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
}
int write_some(int fd, const unsigned char* data, size_t size)
{
    return int(write(fd, data, size));
}
int flush_to_disk(int fd)
{
    return fsync(fd);
}
int close_file(int fd)
{
    return close(fd);
}
int process_id()
{
    return int(getpid());
}
bool rename_over(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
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
#endif

std::string system_error(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool read_whole_file(const std::string& path, Bytes& bytes, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = system_error("cannot open");
        return false;
    }
    bytes.clear();
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) error = system_error("cannot read");
    return !failed;
}

bool replace_file(const std::string& target, const std::string& permissions_from,
                  const Bytes& bytes, std::string& error)
{
    struct stat mode_source;
    if (stat(target.c_str(), &mode_source) != 0 &&
        stat(permissions_from.c_str(), &mode_source) != 0) {
        error = system_error("cannot read the permissions");
        return false;
    }

    std::string temporary = target + ".stamp-" + std::to_string(process_id()) + ".tmp";
    int fd = open_new(temporary.c_str());
    if (fd < 0) {
        error = system_error(("cannot create " + temporary).c_str());
        return false;
    }
    auto give_up = [&](std::string reason) {
        std::remove(temporary.c_str());
        error = std::move(reason) + "; the file is unchanged";
        return false;
    };

    for (size_t done = 0; done < bytes.size();) {
        int wrote = write_some(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            std::string reason = system_error("cannot write");
            close_file(fd);
            return give_up(reason);
        }
        done += size_t(wrote);
    }
    if (flush_to_disk(fd) != 0) {
        std::string reason = system_error("cannot flush to disk");
        close_file(fd);
        return give_up(reason);
    }
    if (close_file(fd) != 0) return give_up(system_error("cannot write"));
    if (chmod(temporary.c_str(), mode_source.st_mode & 07777) != 0)
        return give_up(system_error("cannot set the permissions"));

    Bytes written;
    std::string read_error;
    if (!read_whole_file(temporary, written, read_error) || written != bytes)
        return give_up("what was written does not read back the same");
    if (!rename_over(temporary, target)) return give_up(system_error("cannot replace it"));
    flush_folder_of(target);

    if (!read_whole_file(target, written, read_error) || written != bytes) {
        error = "the stamped file does not read back as written; check it and stamp it again";
        return false;
    }
    return true;
}
