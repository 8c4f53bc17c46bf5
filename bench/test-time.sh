#!/bin/sh
# Times `make` and then `make test` from a clean build tree, as a user on a
# small machine runs them (CORES=0,1 and JOBS=2 unless set), and prints
# where the time went: each step of make and of make test, from the time
# at which each line of their output appeared, and each group of tests,
# from ctest's own records. The logs stay in OUT_DIR (build/test-time).
#
#   bench/test-time.sh [OUT_DIR]      (in the source tree; removes ./build)
#   bench/test-time-table.py OUT_DIR  (the table again, from the logs)
set -eu
cores=${CORES:-0,1}
jobs=${JOBS:-2}
out=$(realpath -m "${1:-build/test-time}")
here=$(dirname "$0")
rm -rf build
mkdir -p "$out"

# Each line of output, with the time at which it came.
stamped() { python3 -u -c '
import sys, time
for line in sys.stdin:
    sys.stdout.write("%.3f %s" % (time.time(), line))
'; }

for target in all test; do
    { date +%s.%N; taskset -c "$cores" /usr/bin/time -v make "$target" JOBS="$jobs" 2>&1; echo "exit $?"; } |
        stamped >"$out/make-$target.log"
    grep -q '^[0-9.]* exit 0$' "$out/make-$target.log" || { echo "make $target failed: $out/make-$target.log"; exit 1; }
done
for tree in native sanitize; do
    cp "build/$tree/Testing/Temporary/LastTest.log" "$out/$tree-LastTest.log"
done
python3 "$here/test-time-table.py" "$out" | tee "$out/table.md"
