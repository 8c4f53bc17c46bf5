#!/bin/sh
# Checks one release package with the tools that its users have, unpacked
# where nothing else is:
#
#   check-packages.sh sums|lintian|deb|tar|zip DIST_DIR BUILT_LAUNCHER VERSION
#
# deb, tar and zip compile an Inno Setup installer with ISCC, under Wine, in
# the build's prefix for it: the environment's ISCC and ISCC_WINE_PREFIX.
set -eu
check=$1 dist=$2 built=$3 version=$4
packaging=$(dirname "$(realpath "$0")")/../../packaging
launcher_nsh=$packaging/nsis/Launcher.nsh
launcher_iss=$packaging/inno/Launcher.iss
cmake_package=$packaging/cmake
stamp_dll=$(dirname "$built")/launcher-stamp.dll
[ -f "$dist/SHA256SUMS" ] || { echo "no release in $dist: run make dist first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { printf '%s\n' "$*"; exit 1; }
# The name by which Wine's programs see a file of this machine.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# A launcher-stamp that works alone: its version, and a launcher made with
# new that verify accepts.
try_tool() {
    [ "$("$1" --version)" = "launcher-stamp $version" ] || fail "$1 --version: $("$1" --version)"
    "$1" new "$work/made.exe" '"C:\Program Files\App\app.exe" -q'
    "$1" verify "$work/made.exe"
    [ "$("$1" show "$work/made.exe")" = '"C:\Program Files\App\app.exe" -q' ] || fail "show"
}

# Launcher.nsh and launcher-stamp.dll as a package lays them out, in FOLDER
# and FOLDER/nsis: an installer that includes Launcher.nsh alone, as a
# packager's would, finds the DLL beside it and carries it.
try_launcher_nsh() {
    cmp "$1/nsis/Launcher.nsh" "$launcher_nsh"
    cmp "$1/launcher-stamp.dll" "$stamp_dll"
    cat >"$work/setup.nsi" <<'NSIS'
Unicode true
OutFile "setup.exe"
!include "Launcher.nsh"
Section
    ${LauncherSetCommand} "$INSTDIR\Example.exe" '"$INSTDIR\app.exe" -q'
SectionEnd
NSIS
    (cd "$work" && makensis -V1 "-X!addincludedir $1/nsis" setup.nsi) || fail "makensis: $1"
    [ "$(stat -c %s "$work/setup.exe")" -gt 200000 ] || fail "the installer does not carry the DLL"
}

# Launcher.iss and launcher-stamp.dll as a package lays them out, in
# FOLDER/inno and FOLDER: an installer that includes Launcher.iss alone, as
# a packager's would, finds the DLL in the folder above it and carries it
# (ISCC's manifest names the file and its SHA-256).
try_launcher_iss() {
    [ -n "${ISCC:-}" ] && [ -n "${ISCC_WINE_PREFIX:-}" ] ||
        fail "ISCC and ISCC_WINE_PREFIX must name ISCC.exe and the Wine prefix to run it in"
    cmp "$1/inno/Launcher.iss" "$launcher_iss"
    cat >"$work/setup.iss" <<'ISS'
#include "Launcher.iss"

[Setup]
AppName=Package check
AppVersion=1
CreateAppDir=no
Uninstallable=no
OutputDir=.
OutputBaseFilename=setup
OutputManifestFile=manifest.txt

[Code]
procedure CurStepChanged(CurStep: TSetupStep);
begin
  if CurStep = ssInstall then
    LauncherSetCommand(ExpandConstant('{tmp}\Example.exe'), '"C:\Program Files\App\app.exe" -q');
end;
ISS
    WINEPREFIX=$ISCC_WINE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
        wine "$ISCC" /Q "/I$(windows_path "$1/inno")" "$(windows_path "$work/setup.iss")" \
        </dev/null || fail "ISCC: $1"
    carried=$(sed -n 2p "$work/manifest.txt" | cut -f 2,5 | tr -d '\r')
    expected=$(printf '%s\t%s' "$(windows_path "$1/launcher-stamp.dll")" \
        "$(sha256sum "$stamp_dll" | cut -d ' ' -f 1)")
    [ "$carried" = "$expected" ] || fail "the installer carries $carried, not $expected"
}

case $check in
sums)
    (cd "$dist" && sha256sum -c SHA256SUMS)
    ;;
lintian)
    lintian --pedantic --info "$dist/launcher-stamp_${version}-1_amd64.deb" >"$work/lintian" 2>&1 || true
    cat "$work/lintian"
    ! grep -q '^E:' "$work/lintian" || fail "lintian reports errors"
    ;;
deb)
    deb=$dist/launcher-stamp_${version}-1_amd64.deb
    dpkg-deb -x "$deb" "$work/root"
    for library in libc6 libpugixml1v5 libacl1 libattr1 libssl3; do
        dpkg-deb -f "$deb" Depends | grep -q "$library" || fail "the .deb depends on no $library"
    done
    try_tool "$work/root/usr/bin/launcher-stamp"
    cmp "$work/root/usr/share/launcher/launcher.exe" "$built"
    try_launcher_nsh "$work/root/usr/share/launcher"
    try_launcher_iss "$work/root/usr/share/launcher"
    for file in usr/share/man/man1/launcher-stamp.1.gz usr/share/doc/launcher-stamp/copyright \
        usr/share/doc/launcher-stamp/changelog.Debian.gz usr/share/doc/launcher-stamp/NEWS.gz \
        usr/share/doc/launcher-stamp/doc/user-guide.md.gz \
        usr/lib/cmake/launcher-stamp/launcher-stamp-config.cmake \
        usr/lib/cmake/launcher-stamp/launcher-stamp-check.cmake \
        usr/lib/cmake/launcher-stamp/launcher-stamp-config-version.cmake; do
        [ -f "$work/root/$file" ] || fail "the .deb has no $file"
    done
    ;;
tar)
    tar -C "$work" -xzf "$dist/launcher-$version-linux-x86_64.tar.gz"
    tree=$work/launcher-$version-linux-x86_64
    try_tool "$tree/bin/launcher-stamp"
    cmp "$tree/share/launcher/launcher.exe" "$built"
    try_launcher_nsh "$tree/share/launcher"
    try_launcher_iss "$tree/share/launcher"
    for file in share/man/man1/launcher-stamp.1 share/doc/launcher/README.md share/doc/launcher/NEWS \
        share/doc/launcher/doc/user-guide.md share/doc/launcher/doc/packagers-guide.md \
        share/doc/launcher/LICENSE share/doc/launcher/THIRD-PARTY-NOTICES \
        lib/cmake/launcher-stamp/launcher-stamp-config.cmake \
        lib/cmake/launcher-stamp/launcher-stamp-check.cmake \
        lib/cmake/launcher-stamp/launcher-stamp-config-version.cmake; do
        [ -f "$tree/$file" ] || fail "the tar.gz has no $file"
    done
    ;;
zip)
    zip=$dist/launcher-$version-windows-x86.zip
    unzip -Z1 "$zip" >"$work/listed"
    printf '%s\n' LICENSE.txt NEWS.txt README.txt THIRD-PARTY-NOTICES.txt \
        doc/development.md doc/file-format.md doc/packagers-guide.md doc/user-guide.md inno/Launcher.iss \
        launcher-stamp.dll launcher-stamp.exe launcher.exe \
        lib/cmake/launcher-stamp/launcher-stamp-check.cmake \
        lib/cmake/launcher-stamp/launcher-stamp-config-version.cmake \
        lib/cmake/launcher-stamp/launcher-stamp-config.cmake nsis/Launcher.nsh |
        sed "s|^|launcher-$version-windows-x86/|" | cmp - "$work/listed" || fail "the zip holds other files"
    unzip -q "$zip" -d "$work"
    tree=$work/launcher-$version-windows-x86
    cmp "$tree/launcher.exe" "$built"
    try_launcher_nsh "$tree"
    try_launcher_iss "$tree"
    for file in launcher-stamp-config.cmake launcher-stamp-check.cmake; do
        cmp "$tree/lib/cmake/launcher-stamp/$file" "$cmake_package/$file"
    done
    for text in README.txt NEWS.txt LICENSE.txt THIRD-PARTY-NOTICES.txt doc/user-guide.md; do
        ! grep -qv "$(printf '\r')\$" "$tree/$text" || fail "$text has a line without CRLF"
    done
    ;;
*) fail "no such check: $check" ;;
esac
echo "$check: fine"
