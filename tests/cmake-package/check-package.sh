#!/bin/sh
# The CMake package as a project uses it: a small consumer project,
# configured against an installed tree, makes its launcher with
# launcher_stamp_add, makes it again when its command, its code page or the
# tool changes, shows launcher-stamp's warnings and fails on a refusal.
#
#   check-package.sh install NATIVE_BUILD_DIR   (make install DESTDIR=... PREFIX=/usr)
#   check-package.sh tar DIST_DIR VERSION       (the tar.gz, unpacked)
set -eu
how=$1 from=$2 version=${3:-}
consumer=$(dirname "$(realpath "$0")")/consumer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

case $how in
install)
    DESTDIR="$work/root" cmake --install "$from" --prefix /usr >/dev/null
    prefix=$work/root/usr
    ;;
tar)
    tar -C "$work" -xzf "$from/launcher-$version-linux-x86_64.tar.gz"
    prefix=$work/launcher-$version-linux-x86_64
    ;;
*) fail "no such check: $how" ;;
esac
tool=$prefix/bin/launcher-stamp
[ -f "$prefix/lib/cmake/launcher-stamp/launcher-stamp-config.cmake" ] || fail "no package in $prefix"

build=$work/build
launcher=$build/bin/Example.exe
configure() {
    cmake -S "$consumer" -B "$build" -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "the consumer does not configure"; }
}
build() { cmake --build "$build" >"$work/build.log" 2>&1; }
shows() { # WANTED [--codepage N]
    wanted=$1; shift
    [ "$("$tool" show "$@" "$launcher")" = "$wanted" ] || fail "the launcher holds $("$tool" show "$@" "$launcher"), not $wanted"
}

# Made, and a genuine launcher.
configure '-DEXAMPLE_COMMAND="C:\Program Files\Example\app.exe" --flag'
build || { cat "$work/build.log"; fail "the first build failed"; }
shows '"C:\Program Files\Example\app.exe" --flag'
"$tool" verify "$launcher" >/dev/null

# Made again when, and only when, the command, the code page or the tool
# changes.
made_at() { stat -c %y "$launcher"; }
before=$(made_at)
build
[ "$(made_at)" = "$before" ] || fail "made again with nothing changed"

configure '-DEXAMPLE_COMMAND="C:\Programme\Übersicht\ü.exe" /x' -DEXAMPLE_CODEPAGE=1252
build || { cat "$work/build.log"; fail "the build with code page 1252 failed"; }
shows '"C:\Programme\Übersicht\ü.exe" /x' --codepage 1252
"$tool" show "$launcher" | od -An -tx1 | tr -d ' \n' | grep -q '5cdc62657273696368745cfc2e657865' ||
    fail "Ü and ü are not stored as 0xdc and 0xfc"

before=$(made_at)
configure -DEXAMPLE_CODEPAGE=1250
build || { cat "$work/build.log"; fail "the build with code page 1250 failed"; }
[ "$(made_at)" != "$before" ] || fail "not made again when the code page changed"

before=$(made_at)
touch "$tool"
build
[ "$(made_at)" != "$before" ] || fail "not made again when the tool changed"

# A warning shows in the build's output, and the launcher is made.
configure '-DEXAMPLE_COMMAND=app.exe --flag' -DEXAMPLE_CODEPAGE=
build || { cat "$work/build.log"; fail "the build with a warning failed"; }
grep -q 'launcher-stamp: .*Example.exe: warning: the program "app.exe" is not named by a full path' \
    "$work/build.log" || { cat "$work/build.log"; fail "no warning in the build's output"; }
shows 'app.exe --flag'

# A refusal fails the build; make then deletes the launcher, rather than
# leave one with the command before.
configure '-DEXAMPLE_COMMAND=C:\Ωmega\app.exe' -DEXAMPLE_CODEPAGE=1252
! build || fail "a refused command did not fail the build"
grep -q "the command holds 'Ω' (U+03A9), which code page 1252 cannot hold" "$work/build.log" ||
    { cat "$work/build.log"; fail "no reason in the build's output"; }
[ ! -e "$launcher" ] || fail "a launcher is left after a refusal"
echo "$how: fine"
