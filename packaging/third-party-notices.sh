#!/bin/sh
# Prints the notices of the code of others that launcher-stamp holds, taken
# from the copyright files of the Debian packages that it is built with:
# CLI11 for both builds, and, with "windows", the mingw-w64 runtime that
# launcher-stamp.exe is linked with. The libraries that launcher-stamp
# loads as they are installed, OpenSSL, pugixml, libacl and libattr on
# Linux, come with notices of their own, in their packages; launcher-stamp.exe
# reads manifests with Windows' own XmlLite.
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
code of the libraries below compiled in. The GCC runtime libraries that
it also holds come under the GCC Runtime Library Exception, which sets no
conditions on the programs compiled with them.

TEXT
section "CLI11, which reads launcher-stamp's options" /usr/share/doc/libcli11-dev/copyright
if [ "${1:-}" = windows ]; then
    section "The mingw-w64 runtime, in launcher-stamp.exe" /usr/share/doc/mingw-w64-common/copyright
fi
