#!/bin/sh
# Builds the launcher once more from the same source, in a folder of
# another name than the build's, and checks that the file is byte for byte
# the one that `make` built.
#
#   build-twice.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE BUILT_LAUNCHER
set -eu
source=$1 work=$2 toolchain=$3 built=$4

rm -rf "$work"
mkdir -p "$work"
tree=$work/second-build-elsewhere
cmake -S "$source" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLAUNCHER_BIN_DIR="$tree/bin" >"$tree.log" 2>&1
cmake --build "$tree" --target launcher >>"$tree.log" 2>&1 || { cat "$tree.log"; exit 1; }
cmp "$built" "$tree/bin/launcher.exe"
echo "reproducible: $(sha256sum "$built" | cut -d' ' -f1)  $(basename "$toolchain")"
rm -rf "$work"
