#include <windows.h>

#include "file_replacement.h"
#include "windows_text.h"

namespace {

// Windows' own words for the last error, without the closing period.
std::string system_error(const std::string& what)
{
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = length != 0 ? std::wstring(text, length) : L"";
    LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                               reason.back() == L'.' || reason.back() == L' '))
        reason.pop_back();
    if (reason.empty()) return what + ": error " + std::to_string(code);
    return what + ": " + wide_to_utf8(reason).value_or("error " + std::to_string(code));
}

// The attributes that a replaced file keeps; read-only is not among them,
// since a read-only file is not replaced at all.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// NAME.launcher-stamp-PID.tmp, beside NAME: a name that says whose it is.
std::string temporary_name_for(const std::string& target)
{
    return target + ".launcher-stamp-" + std::to_string(GetCurrentProcessId()) + ".tmp";
}

}  // namespace

bool read_whole_file(const std::string& path, Bytes& bytes, std::string& error)
{
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = system_error("cannot open");
        return false;
    }
    // A device or a pipe is refused: a read of one may never end.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        error = "not a regular file";
        CloseHandle(file);
        return false;
    }
    bytes.clear();
    unsigned char chunk[65536];
    DWORD got = 0;
    bool ok;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (!ok) error = system_error("cannot read");
    CloseHandle(file);
    return ok;
}

bool path_exists(const std::string& path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool replace_file(const std::string& target, const std::string& permissions_from,
                  const Bytes& bytes, std::string& error)
{
    DWORD attributes = GetFileAttributesW(wide(target).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && !permissions_from.empty())
        attributes = GetFileAttributesW(wide(permissions_from).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "it is a folder";
        return false;
    }
    attributes = attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL
                                                       : (attributes & kept_attributes);

    std::string temporary = temporary_name_for(target);
    std::wstring temporary_name = wide(temporary);
    HANDLE file = CreateFileW(temporary_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = system_error("cannot create " + temporary);
        return false;
    }
    auto give_up = [&](const std::string& reason) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        SetFileAttributesW(temporary_name.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temporary_name.c_str());
        error = reason + "; the file is unchanged";
        return false;
    };

    for (size_t done = 0; done < bytes.size();) {
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data() + done, DWORD(bytes.size() - done), &wrote, nullptr) ||
            wrote == 0)
            return give_up(system_error("cannot write " + temporary));
        done += wrote;
    }
    if (!FlushFileBuffers(file))
        return give_up(system_error("cannot flush " + temporary + " to disk"));
    bool closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!closed) return give_up(system_error("cannot write " + temporary));

    Bytes written;
    std::string read_error;
    if (!read_whole_file(temporary, written, read_error) || written != bytes)
        return give_up("what was written to " + temporary + " does not read back the same");
    if (!MoveFileExW(temporary_name.c_str(), wide(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return give_up(system_error("cannot replace it"));
    return true;
}
