// Bounded reads of regular files and all-or-nothing replacement: POSIX in
// file_replacement_posix.cpp, the wide-character Windows API in
// file_replacement_windows.cpp, what both share in file_replacement.cpp.
// Names are UTF-8 on both.
//
// A file is replaced through a temporary file beside it, named
// "NAME.launcher-stamp-RANDOM.tmp" (or "launcher-stamp-RANDOM.tmp" when NAME
// is too long for that): created anew, written, flushed to disk, read back
// and compared, then renamed over NAME. However a step fails (a full disk, a
// file-size limit, a failed flush or rename, an interrupt), the temporary
// file is removed and NAME is left byte for byte as it was. Only a run
// killed outright (SIGKILL, a power cut) can leave the temporary file; NAME
// is whole then too, and the temporary file can be deleted.
//
// A symbolic link is followed: the file it names is replaced, and the link
// stays. Only regular files are read or replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/launcher_image.h"

// The most that is read of a file given as a launcher: a launcher is 3,072
// bytes, a signed one a few KB more.
inline constexpr size_t launcher_file_limit = 1024 * 1024;

enum class ReadResult { read, absent, failed };

// Reads all of the regular file `path` when it holds at most `limit` bytes.
// `absent` only when nothing has that name; `failed`, with `error` set (for
// the message after the file's name), for anything else: a file that cannot
// be opened or read, one that is not a regular file, or one larger than
// `limit`, which `too_large_for` then names ("a launcher").
ReadResult read_regular_file(const std::string& path, size_t limit,
                             const std::string& too_large_for, Bytes& bytes, std::string& error);

struct Replacement {
    // The file whose permissions a target that does not exist yet takes;
    // when empty, a new file's defaults.
    std::string permissions_from;
    // The target was checked and found absent: then nothing that appears
    // at its name meanwhile is replaced.
    bool target_was_absent = false;
};

// Makes `target` hold exactly `bytes`, or leaves it as it was. An existing
// target keeps its permissions, owner and group (or, where they cannot be
// kept, loses setuid and setgid). `warnings` gets what the caller should
// tell the user, such as other hard links that keep the old content.
// After the rename, interrupts stay blocked to the end of the run, so that a
// run that changed the file reports it.
bool replace_file(const std::string& target, const Replacement& how, const Bytes& bytes,
                  std::string& error, std::vector<std::string>& warnings);

// A file's name as messages show it: control bytes, and bytes that are not
// UTF-8 or that encode a C1 control, as \xNN, so that a name can neither
// break the line nor send a terminal an escape sequence.
std::string shown_name(const std::string& name);

// The temporary file's name beside `target` for the random number `token`:
// NAME.launcher-stamp-TOKEN.tmp when that stays within 255 bytes, the
// longest name that file systems take, else launcher-stamp-TOKEN.tmp.
std::string temporary_name_for(const std::string& target, uint64_t token);

// A random number for a temporary name.
uint64_t random_token();
