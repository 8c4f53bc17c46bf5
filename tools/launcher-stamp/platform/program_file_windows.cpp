#include <windows.h>

#include "core/program_facts.h"
#include "platform/manifest_xml.h"
#include "platform/windows_text.h"

bool read_program_file(const std::string& path, ProgramFacts& facts, std::string& error)
{
    HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = system_error("cannot open");
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    bool read = false;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        error = "not a regular file";
    } else if (!GetFileInformationByHandle(handle, &information)) {
        error = system_error("cannot read");
    } else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = "not a regular file";
    } else {
        uint64_t size = uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
        FileReader file{
            size, [handle](uint64_t offset, size_t length, unsigned char* into, std::string& why) {
                for (size_t done = 0; done < length;) {
                    OVERLAPPED at{};
                    at.Offset = DWORD(offset + done);
                    at.OffsetHigh = DWORD((offset + done) >> 32);
                    DWORD got = 0;
                    if (!ReadFile(handle, into + done, DWORD(length - done), &got, &at)) {
                        why = system_error("cannot read");
                        return false;
                    }
                    if (got == 0) {
                        why = "cannot read: the file became shorter";
                        return false;
                    }
                    done += got;
                }
                return true;
            }};
        read = read_program_facts(file, facts, error);
        if (read) read_execution_level(facts);
    }
    CloseHandle(handle);
    return read;
}
