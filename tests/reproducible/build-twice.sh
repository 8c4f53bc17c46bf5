#!/bin/sh
# Builds the launcher twice from the same source, in two folders of
# different names, and checks that the two files are byte for byte the same
# (and the same as the one `make` built).
#
#   build-twice.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE BUILT_LAUNCHER
set -eu
source=$1 work=$2 toolchain=$3 built=$4

rm -rf "$work"
mkdir -p "$work"
for tree in first second-build-elsewhere; do
    cmake -S "$source" -B "$work/$tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLAUNCHER_BIN_DIR="$work/$tree/bin" >"$work/$tree.log" 2>&1
    cmake --build "$work/$tree" --target launcher >>"$work/$tree.log" 2>&1 ||
        { cat "$work/$tree.log"; exit 1; }
done
first=$work/first/bin/launcher.exe
second=$work/second-build-elsewhere/bin/launcher.exe
cmp "$first" "$second"
cmp "$first" "$built"
echo "reproducible: $(sha256sum "$first" | cut -d' ' -f1)  $(basename "$toolchain")"
rm -rf "$work"
