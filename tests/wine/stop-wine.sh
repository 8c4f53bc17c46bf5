#!/bin/sh
# Ends the wineserver of the Wine tests' prefix and its X display, if it
# has one, and, unless KEEP_WINE_PREFIXES=1 is set, removes the prefix,
# some 590 MB; the tests' own records beside it stay.
#
#   stop-wine.sh WORK_DIR
set -eu
prefix="$1/prefix"
# -k waits until the server has saved the registry and ended, so nothing
# writes into the prefix once it returns.
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
if [ -f "$1/xvfb.pid" ]; then
    kill -- "-$(cat "$1/xvfb.pid")" 2>/dev/null || true
    rm -f "$1/xvfb.pid" "$1/display"
fi
if [ "${KEEP_WINE_PREFIXES:-0}" != 1 ] && [ -d "$prefix" ]; then
    rm -rf "$prefix"
fi
