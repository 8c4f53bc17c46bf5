// Whether a file is a genuine launcher: byte for byte one of the launchers
// that launcher-stamp carries, but for what stamping and signing change,
// i.e. the command area, the PE checksum and, in a signed file, the
// certificate table and its directory entry.
#pragma once

#include <span>
#include <string>

#include "core/carried_launchers.h"
#include "core/launcher_image.h"

struct Comparison {
    bool genuine = false;
    std::string build;       // the carried build that the file is, or comes closest to
    std::string release;     // its release, when an earlier one's; else ""
    std::string difference;  // where the file first differs from it, and in what
};

// Compares `file`, read as `image`, with each of `carried`.
Comparison compare_with_carried(const Bytes& file, const LauncherImage& image,
                                std::span<const CarriedLauncher> carried);
