#!/bin/sh
# Prints the notices of the code of others that launcher-stamp holds, taken
# from the copyright files of the Debian packages that it is built with:
# CLI11 for both builds; with "windows", the mingw-w64 runtime that
# launcher-stamp.exe is linked with; else libacl and libattr, the shared
# libraries that the Linux build uses.
#
#   third-party-notices.sh [windows]
set -eu
section() {
    printf '%s\n\n' "=== $1 ==="
    cat "$2"
    printf '\n'
}
cat <<'TEXT'
Notices of the code of others in launcher-stamp

launcher-stamp is the launcher developers' code (see LICENSE), with the
code of the libraries below compiled in, or, for the Linux build's libacl
and libattr, linked with it. The GCC runtime libraries that it also holds
come under the GCC Runtime Library Exception, which sets no conditions on
the programs compiled with them.

TEXT
section "CLI11, which reads launcher-stamp's options" /usr/share/doc/libcli11-dev/copyright
if [ "${1:-}" = windows ]; then
    section "The mingw-w64 runtime, in launcher-stamp.exe" /usr/share/doc/mingw-w64-common/copyright
else
    section "libacl, which copies a replaced file's access control list" \
        /usr/share/doc/libacl1/copyright
    section "libattr, which copies a replaced file's extended attributes" \
        /usr/share/doc/libattr1/copyright
fi
