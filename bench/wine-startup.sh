#!/bin/sh
# What Wine's start-up costs, on the cores that CORES names (0,1): a
# wineboot of a new prefix, a server's start, a trivial program in a new
# server and in a warm one, a server's end, and a booted prefix copied and
# removed, as the Wine tests' fixtures do them (tests/wine/prepare-prefix.sh).
#
#   bench/wine-startup.sh [WORK_DIR]      (WORK_DIR is removed at the end)
set -eu
cores=${CORES:-0,1}
work=$(realpath -m "${1:-/tmp/wine-startup}")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$work"
mkdir -p "$work"
timed() {
    what=$1; shift
    start=$(date +%s.%N)
    taskset -c "$cores" "$@" </dev/null >/dev/null 2>&1
    printf '| %s | %.2f |\n' "$what" "$(echo "$(date +%s.%N) - $start" | bc)"
}
echo "| step | seconds |"
echo "| --- | ---: |"
export WINEPREFIX="$work/booted"
mkdir -p "$WINEPREFIX"
timed "wineserver -p (a new server)" wineserver -p
timed "wineboot -i (a new prefix)" wineboot -i
timed "wine cmd /c exit (warm server)" wine cmd /c exit
timed "wine reg add (one value)" wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win7 /f
timed "wineserver -k (saves the registry)" wineserver -k
timed "cp -a of the booted prefix" cp -a --reflink=auto "$work/booted" "$work/copy"
timed "sync (writing the copy out)" sync
export WINEPREFIX="$work/copy"
timed "wineserver -p on the copy" wineserver -p
timed "wine cmd /c exit (first in the copy)" wine cmd /c exit
timed "wine cmd /c exit (warm server)" wine cmd /c exit
timed "wineserver -k" wineserver -k
timed "rm -rf of a prefix" rm -rf "$work/copy"
timed "localedef ja_JP.UTF-8" localedef -i ja_JP -f UTF-8 "$work/ja_JP.UTF-8"
rm -rf "$work"
