#include <windows.h>

#include "platform/manifest_xml.h"
#include "platform/program_file.h"
#include "platform/windows_text.h"

namespace {

class ProgramFileSource final : public ByteSource {
public:
    ProgramFileSource(HANDLE file, uint64_t bytes) : handle(file), length(bytes) {}
    uint64_t size() const override { return length; }

    Result<Bytes> read(uint64_t offset, size_t count) const override
    {
        Bytes bytes(count);
        for (size_t done = 0; done < count;) {
            OVERLAPPED at{};
            at.Offset = DWORD(offset + done);
            at.OffsetHigh = DWORD((offset + done) >> 32);
            DWORD got = 0;
            if (!ReadFile(handle, bytes.data() + done, DWORD(count - done), &got, &at))
                return failure(Code::program_cannot_read,
                               {.system = system_reason(GetLastError())});
            if (got == 0) return failure(Code::program_became_shorter);
            done += got;
        }
        return bytes;
    }

private:
    HANDLE handle;
    uint64_t length;
};

}  // namespace

Result<ProgramFacts> read_program_file(const std::string& path)
{
    std::optional<std::wstring> name = utf8_to_wide(path);
    if (!name)
        return failure(Code::program_cannot_open, {.system = "the name is not valid Unicode"});
    HANDLE handle = CreateFileW(name->c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failure(Code::program_cannot_open, {.system = system_reason(GetLastError())});
    BY_HANDLE_FILE_INFORMATION information;
    Result<ProgramFacts> facts = failure(Code::program_not_regular);
    // A device (NUL, CON, a pipe) is no regular file, nor is a folder.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
    } else if (!GetFileInformationByHandle(handle, &information)) {
        facts = failure(Code::program_cannot_read, {.system = system_reason(GetLastError())});
    } else if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        uint64_t size = uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
        facts = read_program_facts(ProgramFileSource(handle, size));
    }
    CloseHandle(handle);
    if (facts) read_execution_level(*facts);
    return facts;
}
