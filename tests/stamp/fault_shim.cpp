// Loaded into launcher-stamp with LD_PRELOAD, it makes two faults that
// strace cannot: SHIM_APPEAR_ON_FSYNC=PATH creates PATH, holding
// "precious\n", at the first fsync(), which comes after launcher-stamp has
// found PATH absent and before it renames its temporary file; and
// SHIM_CORRUPT_PREAD=1 flips the first byte that each pread() reads.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>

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
    ssize_t got = real(fd, buffer, count, offset);
    if (got > 0 && std::getenv("SHIM_CORRUPT_PREAD") != nullptr)
        static_cast<unsigned char*>(buffer)[0] ^= 0xff;
    return got;
}
