#!/bin/sh
# Runs the start-up benchmark under Wine in a prefix of its own.
#
#   run.sh WINDOWS_BUILD_DIR LAUNCHER WORK_DIR RUNS
set -eu
windows=$1 launcher=$2 work=$3 runs=$4
here=$(dirname "$0")
"$here/../tests/wine/prepare-prefix.sh" "$work" "$windows/testprograms/probe.exe" >/dev/null
trap '"$here/../tests/wine/stop-wine.sh" "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work/records"
winpath() { echo "Z:$(realpath "$1")" | tr / '\\'; }
echo "launcher: $launcher ($(stat -c %s "$launcher") bytes)"
wine "$windows/bench/bench.exe" "$(winpath "$launcher")" 'C:\Kestrelyn\Kestrl32.exe' \
    "$(winpath "$windows/bench/empty.exe")" \
    "$(winpath "$work/records")" "$runs"
