#!/bin/sh
# Makes the Wine prefix for one run of the Wine tests, from scratch: the
# prefix itself, a wineserver that stays up until stop-wine.sh, the probe
# installed where the launcher's default command points, and a ja_JP.UTF-8
# locale of the build's own for the code page 932 run.
#
#   prepare-prefix.sh WORK_DIR PROBE_EXE
set -eu
work=$1
probe=$2

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null || true
rm -rf "$work"
mkdir -p "$WINEPREFIX"

# The server first, kept up for the whole run: every test then starts its
# programs in a warm prefix.
wineserver -p </dev/null >"$work/wineserver.log" 2>&1
wineboot -i </dev/null >"$work/wineboot.log" 2>&1
mkdir -p "$WINEPREFIX/drive_c/Kestrelyn"
cp "$probe" "$WINEPREFIX/drive_c/Kestrelyn/Kestrl32.exe"

mkdir -p "$work/locales"
localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8"
echo "Wine prefix ready: $WINEPREFIX"
