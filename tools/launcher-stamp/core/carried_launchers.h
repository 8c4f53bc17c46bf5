// The launchers that launcher-stamp carries inside itself: the bytes of
// launcher.exe as the build made it, with gcc and GNU ld and, when the
// build had it, with clang and lld; then those of earlier releases, as
// launcher/released/launchers.sha256 records them. `new` writes the first;
// `verify` compares a file with each.
#pragma once

#include <cstddef>
#include <span>

struct CarriedLauncher {
    const char* build;    // "gcc" or "clang"
    const char* release;  // "" for this build's, else the release that first carried it
    const unsigned char* bytes;
    size_t size;
};

// Made at build time by cmake/embed-launchers.cmake.
std::span<const CarriedLauncher> carried_launchers();
