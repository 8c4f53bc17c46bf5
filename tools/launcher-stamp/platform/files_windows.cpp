#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace {

Error windows_failure(Code code, DWORD error_code = GetLastError())
{
    return failure(code, {.system = system_reason(error_code)});
}

HANDLE handle_of(const FileHandle& file)
{
    return reinterpret_cast<HANDLE>(file.handle());
}

FileHandle opened(HANDLE handle)
{
    return FileHandle(reinterpret_cast<intptr_t>(handle));
}

bool is_absence(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool is_taken(DWORD code)
{
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

// `name` for the wide-character API: a name that no UTF-16 name stands for
// is an error, never an empty name, which would read as absent.
Result<std::wstring> windows_name(const std::string& name)
{
    std::optional<std::wstring> converted = utf8_to_wide(name);
    if (!converted) return failure(Code::file_name_not_unicode);
    return *converted;
}

// The attributes that a new file takes from the one whose rights it gets.
// A read-only file is not replaced at all: its attribute says that it is not
// to be changed.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// Opens the existing file `name`; when that fails, `code` says so, or
// file_absent.
Result<FileHandle> open_existing(const std::wstring& name, DWORD access, DWORD sharing, DWORD flags,
                                 Code code)
{
    HANDLE file =
        CreateFileW(name.c_str(), access, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file != INVALID_HANDLE_VALUE) return opened(file);
    DWORD error_code = GetLastError();
    return windows_failure(is_absence(error_code) ? Code::file_absent : code, error_code);
}

// The file that the existing `name` finally names.
Result<std::string> resolved_link(const std::wstring& name)
{
    HANDLE file = CreateFileW(name.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return windows_failure(Code::file_link_unfollowable);
    FileHandle link = opened(file);
    wchar_t path[32768];
    DWORD length = GetFinalPathNameByHandleW(file, path, 32768, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= 32768) return windows_failure(Code::file_link_unfollowable);
    std::optional<std::string> text = wide_to_utf8(std::wstring_view(path, length));
    if (!text) return failure(Code::file_link_not_unicode);
    std::string resolved = *text;
    // \\?\C:\... as C:\..., for messages, where the name is short enough.
    if (resolved.size() < MAX_PATH && resolved.starts_with("\\\\?\\") && resolved.size() > 6 &&
        resolved[5] == ':')
        resolved.erase(0, 4);
    return resolved;
}

}  // namespace

Status FileHandle::close()
{
    if (handle_ == -1) return {};
    if (!CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1))))
        return windows_failure(Code::file_cannot_write);
    return {};
}

Result<FileHandle> open_to_read(const std::string& name)
{
    Result<std::wstring> wide_name = windows_name(name);
    if (!wide_name) return wide_name.error();
    Result<FileHandle> file = open_existing(*wide_name, GENERIC_READ, FILE_SHARE_READ,
                                            FILE_ATTRIBUTE_NORMAL, Code::file_cannot_open);
    // A folder cannot be opened so; it is named for what it is.
    DWORD attributes = file ? 0 : GetFileAttributesW(wide_name->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return failure(Code::file_not_regular, {.value = uint64_t(FileKind::folder)});
    return file;
}

Result<FileHandle> open_to_inspect(const std::string& name)
{
    Result<std::wstring> wide_name = windows_name(name);
    if (!wide_name) return wide_name.error();
    return open_existing(*wide_name, FILE_READ_ATTRIBUTES, share_all, FILE_FLAG_BACKUP_SEMANTICS,
                         Code::file_cannot_look_up);
}

Result<FileFacts> facts_of(const FileHandle& file)
{
    if (GetFileType(handle_of(file)) != FILE_TYPE_DISK) return FileFacts{FileKind::device};
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle_of(file), &information))
        return windows_failure(Code::file_cannot_read);
    DWORD attributes = information.dwFileAttributes;
    return FileFacts{attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::folder : FileKind::regular,
                     uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow,
                     (attributes & FILE_ATTRIBUTE_READONLY) != 0, attributes & kept_attributes};
}

Result<uint64_t> link_count(const FileHandle& file)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle_of(file), &information))
        return windows_failure(Code::file_cannot_read);
    return uint64_t(information.nNumberOfLinks);
}

Result<size_t> read_at(const FileHandle& file, uint64_t offset, unsigned char* into, size_t count)
{
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD part = 0;
    if (ReadFile(handle_of(file), into, DWORD(std::min<size_t>(count, 1 << 30)), &part, &at))
        return size_t(part);
    if (GetLastError() == ERROR_HANDLE_EOF) return size_t(0);
    return windows_failure(Code::file_cannot_read);
}

Result<size_t> write_some(const FileHandle& file, const unsigned char* bytes, size_t count)
{
    DWORD wrote = 0;
    if (!WriteFile(handle_of(file), bytes, DWORD(std::min<size_t>(count, 1 << 30)), &wrote,
                   nullptr))
        return windows_failure(Code::file_cannot_write);
    if (wrote == 0) return windows_failure(Code::file_cannot_write, ERROR_WRITE_FAULT);
    return size_t(wrote);
}

Status flush_to_disk(const FileHandle& file)
{
    if (!FlushFileBuffers(handle_of(file))) return windows_failure(Code::file_cannot_flush);
    return {};
}

// Wine shows no reparse point for a Unix symbolic link, so every existing
// file is resolved. Where that fails (Wine cannot give some long names), a
// name that is no reparse point is its own file.
Result<std::string> final_name(const std::string& name)
{
    Result<std::wstring> wide_name = windows_name(name);
    if (!wide_name) return wide_name.error();
    DWORD attributes = GetFileAttributesW(wide_name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (is_absence(code)) return name;
        return windows_failure(Code::file_cannot_look_up, code);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return name;
    Result<std::string> resolved = resolved_link(*wide_name);
    if (!resolved && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return name;
    return resolved;
}

// The attributes were given at creation; ReplaceFileW keeps the rest.
Result<std::vector<Warning>> copy_rights(const RightsSource*, const FileHandle&, const std::string&)
{
    return std::vector<Warning>();
}

Status rename_replacing(const std::string& temporary, const std::string& target)
{
    Result<std::wstring> from = windows_name(temporary), to = windows_name(target);
    if (!from) return from.error();
    if (!to) return to.error();
    // A file that another program holds open, so that it cannot be taken
    // away, is refused before ReplaceFileW, which under Wine would leave a
    // file of its own behind for it.
    HANDLE replaced = CreateFileW(to->c_str(), DELETE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (replaced == INVALID_HANDLE_VALUE) return windows_failure(Code::file_cannot_replace);
    CloseHandle(replaced);
    if (ReplaceFileW(to->c_str(), from->c_str(), nullptr, 0, nullptr, nullptr)) return {};
    DWORD code = GetLastError();
    if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        // The old file is gone, and the new one kept its temporary name:
        // then a rename that replaces nothing finishes the work.
        if (MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_WRITE_THROUGH)) return {};
        DWORD move_code = GetLastError();
        if (!is_taken(move_code))
            return failure(Code::file_replaced_new_left_in,
                           {.name = temporary, .system = system_reason(move_code)});
    }
    return windows_failure(Code::file_cannot_replace, code);
}

Status rename_without_replacing(const std::string& temporary, const std::string& target)
{
    Result<std::wstring> from = windows_name(temporary), to = windows_name(target);
    if (!from) return from.error();
    if (!to) return to.error();
    if (MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    DWORD code = GetLastError();
    if (is_taken(code)) return failure(Code::file_appeared_at_rename);
    return windows_failure(Code::file_cannot_replace, code);
}

// MOVEFILE_WRITE_THROUGH, and NTFS's journal for ReplaceFileW, make the
// rename last.
Status flush_folder_of(const std::string&)
{
    return {};
}

Status remove_file(const std::string& name)
{
    Result<std::wstring> wide_name = windows_name(name);
    if (!wide_name) return wide_name.error();
    if (DeleteFileW(wide_name->c_str())) return {};
    DWORD code = GetLastError();
    return windows_failure(is_absence(code) ? Code::file_absent : Code::file_cannot_remove, code);
}

TemporaryFile::TemporaryFile()
{
    AcquireSRWLockExclusive(&commit_lock);
    committed = interrupted = false;
    ReleaseSRWLockExclusive(&commit_lock);
    SetConsoleCtrlHandler(on_console_interrupt, TRUE);
}

TemporaryFile::~TemporaryFile()
{
    set_in_progress(L"");
    if (!committed_) SetConsoleCtrlHandler(on_console_interrupt, FALSE);
}

Result<FileHandle> TemporaryFile::create(const std::string& name, const RightsSource* rights)
{
    Result<std::wstring> wide_name = windows_name(name);
    if (!wide_name) return wide_name.error();
    DWORD attributes = rights != nullptr ? rights->facts.attributes : 0;
    // Shared for deletion, so that the control handler can remove it while
    // it is open.
    HANDLE file = CreateFileW(wide_name->c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (is_taken(code)) return failure(Code::file_name_taken);
        return failure(Code::file_temporary_uncreatable,
                       {.name = name, .system = system_reason(code)});
    }
    name_ = name;
    set_in_progress(*wide_name);
    return opened(file);
}

void TemporaryFile::release()
{
    set_in_progress(L"");
}

Status TemporaryFile::commit(const std::function<Status()>& rename)
{
    AcquireSRWLockExclusive(&commit_lock);
    Status renamed =
        interrupted ? Status(windows_failure(Code::file_cannot_replace, ERROR_OPERATION_ABORTED))
                    : rename();
    committed = committed_ = bool(renamed);
    ReleaseSRWLockExclusive(&commit_lock);
    return renamed;
}

void end_interrupt_hold()
{
    AcquireSRWLockExclusive(&commit_lock);
    bool held = committed;
    committed = interrupted = false;
    ReleaseSRWLockExclusive(&commit_lock);
    if (held) SetConsoleCtrlHandler(on_console_interrupt, FALSE);
}
