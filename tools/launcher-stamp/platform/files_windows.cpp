#include <windows.h>

#include "platform/windows_text.h"
#include "replace/file_replacement.h"

namespace {

bool is_absence(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// The attributes that a replaced file keeps. A read-only file is not
// replaced at all: its attribute says that it is not to be changed.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The replacement under way, for the console control handler: Ctrl-C or a
// closed console window removes the temporary file before the run ends,
// unless the rename has been made; then the run goes on to report it.
SRWLOCK commit_lock = SRWLOCK_INIT;
std::wstring temporary_in_progress;
bool committed = false, interrupted = false;

BOOL WINAPI on_console_interrupt(DWORD)
{
    AcquireSRWLockExclusive(&commit_lock);
    bool keep_running = committed;
    if (!committed && !temporary_in_progress.empty()) {
        interrupted = true;
        DeleteFileW(temporary_in_progress.c_str());
    }
    ReleaseSRWLockExclusive(&commit_lock);
    return keep_running ? TRUE : FALSE;
}

void set_in_progress(const std::wstring& temporary)
{
    AcquireSRWLockExclusive(&commit_lock);
    temporary_in_progress = temporary;
    ReleaseSRWLockExclusive(&commit_lock);
}

// The file that `name` finally names, when it is a symbolic link.
bool resolve_link(const std::string& name, std::string& resolved, std::string& error)
{
    HANDLE file =
        CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = system_error("is a symbolic link that cannot be followed");
        return false;
    }
    wchar_t path[32768];
    DWORD length = GetFinalPathNameByHandleW(file, path, 32768, FILE_NAME_NORMALIZED);
    DWORD code = GetLastError();
    CloseHandle(file);
    if (length == 0 || length >= 32768) {
        error = system_error("is a symbolic link that cannot be followed", code);
        return false;
    }
    std::optional<std::string> text = wide_to_utf8(std::wstring_view(path, length));
    if (!text) {
        error = "is a symbolic link to a name that is not valid Unicode";
        return false;
    }
    resolved = *text;
    // \\?\C:\... as C:\..., for messages, where the name is short enough.
    if (resolved.size() < MAX_PATH && resolved.starts_with("\\\\?\\") && resolved.size() > 6 &&
        resolved[5] == ':')
        resolved.erase(0, 4);
    return true;
}

}  // namespace

ReadResult read_regular_file(const std::string& path, size_t limit,
                             const std::string& too_large_for, Bytes& bytes, std::string& error)
{
    bytes.clear();
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        DWORD attributes = GetFileAttributesW(wide(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error = "is a folder, not a regular file";
            return ReadResult::failed;
        }
        error = system_error("cannot open", code);
        return is_absence(code) ? ReadResult::absent : ReadResult::failed;
    }
    auto fail = [&](const std::string& reason) {
        CloseHandle(file);
        error = reason;
        bytes.clear();
        return ReadResult::failed;
    };
    auto too_large = [&](const std::string& size) {
        return fail("is " + size + " bytes, too large for " + too_large_for);
    };
    if (GetFileType(file) != FILE_TYPE_DISK) return fail("is a device, not a regular file");
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return fail(system_error("cannot read"));
    if (uint64_t(size.QuadPart) > limit) return too_large(std::to_string(size.QuadPart));

    bytes.resize(limit + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        DWORD part = 0;
        if (!ReadFile(file, bytes.data() + got, DWORD(bytes.size() - got), &part, nullptr))
            return fail(system_error("cannot read"));
        if (part == 0) break;
        got += part;
    }
    if (got > limit) return too_large("more than " + std::to_string(limit));
    bytes.resize(got);
    CloseHandle(file);
    return ReadResult::read;
}

bool replace_file(const std::string& name, const Replacement& how, const Bytes& bytes,
                  std::string& error, std::vector<std::string>& warnings)
{
    std::string target = name;
    DWORD attributes = GetFileAttributesW(wide(target).c_str());
    // The file that the name finally names: Wine shows no reparse point for
    // a Unix symbolic link, so every existing name is resolved.
    // Where that fails (Wine cannot give some long names), a name that is no
    // reparse point is its own file.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!resolve_link(name, target, error)) {
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
            target = name;
        }
        attributes = GetFileAttributesW(wide(target).c_str());
    }
    if (attributes == INVALID_FILE_ATTRIBUTES && !is_absence(GetLastError())) {
        error = system_error("cannot look it up");
        return false;
    }
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && how.target_was_absent) {
        error = "appeared while launcher-stamp was writing it, so it is not replaced";
        return false;
    }
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "is a folder, not a regular file";
        return false;
    }
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) {
        error = "is read-only, so it is not replaced; clear its read-only attribute first";
        return false;
    }
    if (!exists && !how.permissions_from.empty()) {
        attributes = GetFileAttributesW(wide(how.permissions_from).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            error =
                system_error("cannot read the attributes of " + shown_name(how.permissions_from));
            return false;
        }
    }
    attributes = attributes == INVALID_FILE_ATTRIBUTES ? 0 : (attributes & kept_attributes);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;

    DWORD links = 1;
    if (exists) {
        HANDLE existing = CreateFileW(wide(target).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION information;
        if (existing != INVALID_HANDLE_VALUE && GetFileInformationByHandle(existing, &information))
            links = information.nNumberOfLinks;
        if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
    }

    SetConsoleCtrlHandler(on_console_interrupt, TRUE);
    std::string temporary;
    std::wstring temporary_name;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporary_name_for(target, random_token());
        temporary_name = wide(temporary);
        // Shared for deletion, so that the control handler can remove it
        // while it is open.
        file = CreateFileW(temporary_name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, attributes,
                           nullptr);
        DWORD code = GetLastError();
        if (file == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS &&
            code != ERROR_ALREADY_EXISTS) {
            error = system_error("cannot create " + shown_name(temporary), code);
            return false;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot create a temporary file beside it: every name tried exists";
        return false;
    }
    set_in_progress(temporary_name);
    auto give_up = [&](const std::string& reason) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        SetFileAttributesW(temporary_name.c_str(), FILE_ATTRIBUTE_NORMAL);
        error = reason + "; the file is unchanged";
        if (!DeleteFileW(temporary_name.c_str()) && !is_absence(GetLastError()))
            error += system_error(", but the temporary file " + shown_name(temporary) +
                                  " is left behind, since it cannot be removed");
        set_in_progress(L"");
        return false;
    };

    for (size_t done = 0; done < bytes.size();) {
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data() + done, DWORD(bytes.size() - done), &wrote, nullptr) ||
            wrote == 0)
            return give_up(system_error("cannot write " + shown_name(temporary)));
        done += wrote;
    }
    if (!FlushFileBuffers(file))
        return give_up(system_error("cannot flush " + shown_name(temporary) + " to disk"));
    Bytes written(bytes.size() + 1);
    size_t got = 0;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return give_up(system_error("cannot read back " + shown_name(temporary)));
    while (got < written.size()) {
        DWORD part = 0;
        if (!ReadFile(file, written.data() + got, DWORD(written.size() - got), &part, nullptr) ||
            part == 0)
            break;
        got += part;
    }
    written.resize(got);
    if (written != bytes)
        return give_up("what was written to " + shown_name(temporary) +
                       " does not read back the same");
    bool closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!closed) return give_up(system_error("cannot write " + shown_name(temporary)));

    // Without MOVEFILE_REPLACE_EXISTING when the target was absent, so that
    // nothing that has appeared there since is replaced.
    AcquireSRWLockExclusive(&commit_lock);
    bool moved = !interrupted &&
                 MoveFileExW(temporary_name.c_str(), wide(target).c_str(),
                             (exists ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH);
    DWORD code = GetLastError();
    committed = moved;
    ReleaseSRWLockExclusive(&commit_lock);
    if (!moved)
        return give_up(code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                           ? "appeared while launcher-stamp was writing it, so it is not replaced"
                           : system_error("cannot replace it", code));
    if (links > 1)
        warnings.push_back(std::to_string(links - 1) +
                           (links == 2 ? " other hard link keeps" : " other hard links keep") +
                           " the old launcher; this name now has a file of its own");
    return true;
}
