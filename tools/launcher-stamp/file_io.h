// Whole-file reads and all-or-nothing replacement, on POSIX and Windows.
#pragma once

#include <string>

#include "launcher_file.h"

// Reads all of `path`; false with `error` set (for the message after the
// file's name) when it cannot.
bool read_whole_file(const std::string& path, Bytes& bytes, std::string& error);

// Makes `target` hold exactly `bytes`, or leaves it as it was: writes a
// temporary file beside it, flushes it to disk, checks what it reads back,
// and renames it over the target. The result keeps the target's permissions
// or, for a new target, those of `permissions_from`. On failure the
// temporary file is removed.
bool replace_file(const std::string& target, const std::string& permissions_from,
                  const Bytes& bytes, std::string& error);
