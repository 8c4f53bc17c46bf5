#!/bin/sh
# The launcher that this build made is the one that the repository records
# last for its build (gcc or clang), so that its bytes change only on
# purpose: launchers that a release made stay genuine for every later
# launcher-stamp, and keep the reputation that scanners give to files they
# have seen before.
#
#   check-pinned.sh RECORD BUILD LAUNCHER
set -eu
record=$1 build=$2 launcher=$3

built=$(sha256sum "$launcher" | cut -d' ' -f1)
latest=$(awk -v build="$build" '!/^#/ && NF == 3 && $2 == build { line = $1 " " $3 } END { print line }' "$record")
if [ -z "$latest" ]; then
    echo "pinned: $record records no $build launcher" >&2
    exit 1
fi
release=${latest% *} pinned=${latest#* }
if [ "$built" = "$pinned" ]; then
    echo "pinned: the $build launcher is the one recorded for release $release ($built)"
    exit 0
fi
kept=$(dirname "$record")
cat >&2 <<MESSAGE
pinned: the $build launcher that this build made has changed:
    $launcher
    SHA-256 $built
but the last $build launcher that $record records,
for release $release, is
    SHA-256 $pinned
A launcher with new bytes is no longer "genuine" to a launcher-stamp that
carries only the old ones, and loses the reputation that antivirus programs
give to files they have seen before. So:
  - If the change was not meant (a new compiler, a changed flag or source),
    find what changed the bytes and undo it.
  - If it was meant, record the new launcher for the next release, NEXT:
        cp $launcher $kept/launcher-NEXT-$build.exe
        echo "NEXT $build $built" >> $record
    (and the same for the other build if it changed too), and commit both.
    If release $release has not been made yet, change its line and its
    file instead. The launchers of releases already made stay as they are,
    so that verify still accepts what those releases made.
MESSAGE
exit 1
