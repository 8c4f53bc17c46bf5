// Whether a file is a genuine launcher: byte for byte one of the launchers
// that launcher-stamp carries, but for what stamping and signing change,
// i.e. the command area, the PE checksum and, in a signed file, the
// certificate table and its directory entry.
#pragma once

#include <span>
#include <string>

#include "core/carried_launchers.h"
#include "core/launcher_image.h"

// Where a file first differs from a carried launcher, and in what.
struct Difference {
    enum Kind {
        none,
        headers,                  // a byte of the PE headers, at `at`
        code,                     // of .text
        relocations,              // of .reloc
        data,                     // of another section, `section`
        outside_sections,         // a byte in no section
        longer,                   // the file has `count` bytes more
        shorter,                  // or fewer (both not counting a certificate table)
        after_certificate_table,  // `count` bytes follow the certificate table
    } kind = none;
    size_t at = 0;
    std::string section{};
    size_t count = 0;
};

struct Comparison {
    bool genuine = false;
    std::string build;    // the carried build that the file is, or comes closest to
    std::string release;  // its release, when an earlier one's; else ""
    Difference difference;
};

// Compares `file`, read as `image`, with each of `carried`.
Comparison compare_with_carried(const Bytes& file, const LauncherImage& image,
                                std::span<const CarriedLauncher> carried);

// `file` as a launcher: as read_launcher_image() reads it, but for an area
// that another tool wrote (a command and its NUL over the default text,
// the rest left as it was), which counts only when the rest of the file is
// byte for byte one of `carried`.
Result<LauncherImage> read_launcher_file(const Bytes& file,
                                         std::span<const CarriedLauncher> carried);
