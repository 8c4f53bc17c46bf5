// Whole-file reads and all-or-nothing replacement: POSIX in
// file_replacement_posix.cpp, the wide-character Windows API in
// file_replacement_windows.cpp. Names are UTF-8 on both.
//
// A file is replaced through a temporary file beside it, named
// "NAME.launcher-stamp-PID.tmp": written, flushed to disk, read back and
// compared, then renamed over NAME. However a step fails (a full disk, a
// file-size limit, a failed flush or rename, an interrupt), the temporary
// file is removed and NAME is left byte for byte as it was. Only a run
// killed outright (SIGKILL, a power cut) can leave the temporary file; NAME
// is whole then too, and the temporary file can be deleted.
#pragma once

#include <string>

#include "launcher_image.h"

// Reads all of `path`, which must be a regular file; false with `error`
// set (for the message after the file's name) when it cannot.
bool read_whole_file(const std::string& path, Bytes& bytes, std::string& error);

// Whether anything, a file or a folder, has the name `path`.
bool path_exists(const std::string& path);

// Makes `target` hold exactly `bytes`, or leaves it as it was. The result
// keeps the target's permissions or, for a new target, takes those of
// `permissions_from`, or, when that is empty, a new file's defaults.
bool replace_file(const std::string& target, const std::string& permissions_from,
                  const Bytes& bytes, std::string& error);
