// Bounded reads of regular files and all-or-nothing replacement, written
// once over the file steps of platform/files.h. Names are UTF-8 on both
// POSIX and Windows.
//
// A file is replaced through a temporary file beside it, named
// "NAME.launcher-stamp-RANDOM.tmp" (or "launcher-stamp-RANDOM.tmp" when NAME
// is too long for that): created anew, written, given the rights of the
// file it replaces, flushed to disk, read back and compared, then renamed
// over NAME, and on POSIX the folder flushed, so that the rename lasts.
// However a step fails (a full disk, a file-size limit, a failed flush or
// rename, rights that cannot be copied, an interrupt), the temporary file
// is removed and NAME is left byte for byte as it was. Only a run killed
// outright (SIGKILL, a power cut) can leave the temporary file; NAME is
// whole then too, and the temporary file can be deleted.
//
// The new file keeps the replaced file's rights, which never widen: on
// POSIX its owner and group, mode, ACL and extended attributes (the
// security ones too, file capabilities among them, but only while the
// owner is kept); on Windows its attributes, and, through ReplaceFileW, its
// security descriptor and alternate data streams. A read-only file on
// Windows is not replaced.
//
// A symbolic link is followed: the file it names is replaced, and the link
// stays. Only regular files are read or replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/launcher_image.h"
#include "core/result.h"

// The most that is read of a file given as a launcher: a launcher is 3,072
// bytes, a signed one a few KB more.
inline constexpr size_t launcher_file_limit = 1024 * 1024;

// All of the regular file `path` when it holds at most `limit` bytes.
// Code::file_absent only when nothing has that name; file_too_large for a
// file larger than `limit` (refused before it is read), which a caller
// re-codes for the role of the file; file_not_regular, file_cannot_open,
// file_cannot_read.
Result<Bytes> read_regular_file(const std::string& path, size_t limit);

struct Replacement {
    // The file whose rights a target that does not exist yet takes; when
    // empty, a new file's defaults. setuid, setgid and file capabilities
    // come with them only when it has the new file's owner and group.
    std::string permissions_from;
    // The target was checked and found absent: then nothing that appears
    // at its name meanwhile is replaced.
    bool target_was_absent = false;
};

// Makes `target` hold exactly `bytes`, or leaves it as it was. Gives what
// the caller should tell the user, such as other hard links that keep the
// old content, or an owner that could not be kept. After the rename,
// interrupts stay held off to the end of the run, so that a run that
// changed the file reports it.
Result<std::vector<Warning>> replace_file(const std::string& target, const Replacement& how,
                                          const Bytes& bytes);

// The temporary file's name beside `target` for the random number `token`:
// NAME.launcher-stamp-TOKEN.tmp when that stays within 255 bytes, the
// longest name that file systems take, else launcher-stamp-TOKEN.tmp.
std::string temporary_name_for(const std::string& target, uint64_t token);

// A random number for a temporary name.
uint64_t random_token();
