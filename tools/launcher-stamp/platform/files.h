// The steps on files that replace/ makes its bounded reads and its
// all-or-nothing replacement of: POSIX in files_posix.cpp, the wide-character
// Windows API in files_windows.cpp. Each step is a call of the system, or the
// few that belong together, and says what went wrong as a code of the Files
// section of core/result.h, with the system's own words in Facts::system.
// Names are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

// An open file, closed when it goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(intptr_t handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~FileHandle() { static_cast<void>(close()); }

    // A descriptor, or a HANDLE; -1, which is neither, once closed.
    intptr_t handle() const { return handle_; }
    // Closes it now, to hear of a write that fails only then
    // (file_cannot_write).
    Status close();

private:
    intptr_t handle_ = -1;
};

struct FileFacts {
    FileKind kind = FileKind::other;
    uint64_t size = 0;
    // Windows: the read-only attribute, which says that the file is not to
    // be changed, and the attributes that a new file takes from it.
    bool read_only = false;
    uint32_t attributes = 0;
};

// Opens `name` to read it. file_absent, file_cannot_open, file_not_regular
// (Windows: a folder), file_name_not_unicode.
Result<FileHandle> open_to_read(const std::string& name);

// Opens `name` to read what it is and the rights that it has, and copy
// them; on Windows, without keeping others from it. file_absent,
// file_cannot_look_up, file_name_not_unicode.
Result<FileHandle> open_to_inspect(const std::string& name);

// What the open file is. file_cannot_read.
Result<FileFacts> facts_of(const FileHandle& file);

// How many names the open file has. file_cannot_read.
Result<uint64_t> link_count(const FileHandle& file);

// Reads at most `count` bytes at `offset`; 0 at the end. file_cannot_read.
Result<size_t> read_at(const FileHandle& file, uint64_t offset, unsigned char* into, size_t count);

// Writes some of `count` bytes where the last write ended.
// file_cannot_write.
Result<size_t> write_some(const FileHandle& file, const unsigned char* bytes, size_t count);

// Flushes what was written to disk. file_cannot_flush.
Status flush_to_disk(const FileHandle& file);

// The file that `name` names after symbolic links; `name` itself when it
// names no link (or nothing). file_link_unfollowable, file_link_not_unicode,
// file_cannot_look_up.
Result<std::string> final_name(const std::string& name);

// The file that a replacement's new file takes its rights from: the file
// that it replaces, or the one that it is made from (set -o onto a new
// name).
struct RightsSource {
    FileHandle file;
    std::string name;
    FileFacts facts;
    bool is_replaced;  // its owner and group are kept too
};

// Gives the new file `onto` the rights of `from`, or a new file's when
// `from` is null: on POSIX its owner and group (as far as they can be kept,
// else without setuid, setgid and file capabilities, as the warnings say),
// its mode, its ACL and its extended attributes; on Windows nothing more
// than its creation gave it. file_rights_unreadable,
// file_cannot_set_permissions, file_acl_not_copied, file_attribute_not_copied.
Result<std::vector<Warning>> copy_rights(const RightsSource* from, const FileHandle& onto,
                                         const std::string& onto_name);

// Renames `temporary` to `target`, which exists, keeping on Windows its
// security descriptor, attributes and streams. file_cannot_replace,
// file_replaced_new_left_in.
Status rename_replacing(const std::string& temporary, const std::string& target);

// Renames `temporary` to `target` only while nothing has that name.
// file_appeared_at_rename, file_cannot_replace.
Status rename_without_replacing(const std::string& temporary, const std::string& target);

// Makes a rename in the folder of `name` durable (POSIX; on Windows the
// rename itself is). file_replaced_folder_unopenable,
// file_replaced_folder_not_flushed.
Status flush_folder_of(const std::string& name);

// Removes the file `name`. file_absent, file_cannot_remove.
Status remove_file(const std::string& name);

// The temporary file of a replacement, while the replacement lasts: an
// interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT; on Windows Ctrl-C or a closed
// console) removes it before the run ends by that interrupt; one that the
// run inherited as ignored (nohup) stays ignored. Once the rename is made,
// interrupts wait until the run ends: the file has changed, and the run
// goes on to say so.
class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates the file `name`, which nothing may have yet, for reading and
    // writing; on Windows with the attributes of `rights`. file_name_taken,
    // file_temporary_uncreatable, file_name_not_unicode.
    Result<FileHandle> create(const std::string& name, const RightsSource* rights);

    // Lets interrupts leave the file alone: it has been removed.
    void release();

    // Makes `rename`, the rename of the file to its target, with interrupts
    // held off.
    Status commit(const std::function<Status()>& rename);

    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool committed_ = false;
};

// Ends the hold that a committed replacement keeps on interrupts to the end
// of the run, where the run is one call in a process that goes on (the
// stamping DLL, in an installer); the command line's run ends with its
// process. Interrupts act as before the replacement again.
void end_interrupt_hold();
