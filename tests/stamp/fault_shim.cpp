// Loaded into launcher-stamp with LD_PRELOAD, it makes faults that strace
// cannot:
//   SHIM_APPEAR_ON_FSYNC=PATH creates PATH, holding "precious\n", at the
//     first fsync(), which comes after launcher-stamp has found PATH absent
//     and before it renames its temporary file;
//   SHIM_CORRUPT_PREAD=1 flips the first byte that each pread() of a
//     temporary file reads;
//   SHIM_FIFO_AFTER_READ=PATH puts a FIFO in the place of the file PATH (a
//     name without symbolic links) once a pread() has read it to its end;
//   SHIM_SIZE_ZERO=PATH makes fstat() say that the file PATH (a name without
//     symbolic links) is 0 bytes long, as Linux says of the files in /proc,
//     and as a file that grows after fstat() would be longer than it said.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The name of the file that `fd` has open.
std::string name_of(int fd)
{
    char name[4096];
    ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
    return length > 0 ? std::string(name, size_t(length)) : "";
}

// launcher-stamp's temporary names: NAME.launcher-stamp-RANDOM.tmp, or
// launcher-stamp-RANDOM.tmp.
bool is_temporary(const std::string& name)
{
    return name.find("launcher-stamp-", name.find_last_of('/') + 1) != std::string::npos;
}

}  // namespace

extern "C" int fsync(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    static bool done = false;
    if (const char* path = std::getenv("SHIM_APPEAR_ON_FSYNC"); path != nullptr && !done) {
        done = true;
        int made = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (made >= 0) {
            if (write(made, "precious\n", 9) != 9) _exit(99);
            close(made);
        }
    }
    return real(fd);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    static auto real =
        reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
    static bool swapped = false;
    ssize_t got = real(fd, buffer, count, offset);
    if (got > 0 && std::getenv("SHIM_CORRUPT_PREAD") != nullptr && is_temporary(name_of(fd)))
        static_cast<unsigned char*>(buffer)[0] ^= 0xff;
    if (const char* path = std::getenv("SHIM_FIFO_AFTER_READ");
        got == 0 && path != nullptr && !swapped && name_of(fd) == path) {
        swapped = true;
        if (unlink(path) != 0 || mkfifo(path, 0644) != 0) _exit(99);
    }
    return got;
}

extern "C" int fstat(int fd, struct stat* status)
{
    static auto real = reinterpret_cast<int (*)(int, struct stat*)>(dlsym(RTLD_NEXT, "fstat"));
    int result = real(fd, status);
    if (const char* path = std::getenv("SHIM_SIZE_ZERO");
        result == 0 && path != nullptr && name_of(fd) == path)
        status->st_size = 0;
    return result;
}
