#!/bin/sh
# Times `make` and then `make test` from a clean build tree, as a user on a
# small machine runs them (CORES=0,1 and JOBS=2 unless set), and prints
# where the time went: each step of make and of make test, from the time
# at which each line of their output appeared, and each group of tests,
# from ctest's own records. The logs stay in OUT_DIR (build/test-time).
#
# Two more figures, since /usr/bin/time misses the wineservers (they leave
# the process tree) and this machine's speed varies by up to a third from one
# hour to the next: what the cores spent, busy, from /proc/stat; and how
# long one fixed compile (speed-reference.cpp) takes on the first of them,
# before and after, so that runs from different hours can be compared.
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

# The seconds that the cores have spent busy, in all, so far.
cpus=$(taskset -c "$cores" python3 -c 'import os; print(" ".join(map(str, os.sched_getaffinity(0))))')
busy() { awk -v cpus=" $cpus " '$1 ~ /^cpu[0-9]+$/ && index(cpus, " " substr($1, 4) " ") {
    busy += $2 + $3 + $4 + $7 + $8 } END { print busy / 100 }' /proc/stat; }
since() { awk -v now="$1" -v then="$2" 'BEGIN { printf "%.1f", now - then }'; }
reference() {
    start=$(date +%s.%N)
    if taskset -c "${cpus%% *}" g++ -std=c++20 -O2 -c "$here/speed-reference.cpp" -o /dev/null; then
        echo "$(since "$(date +%s.%N)" "$start") s"
    else
        echo "unknown (the compile failed)"
    fi
}

echo "before: $(reference)" >"$out/speed-reference.txt"
for target in all test; do
    before=$(busy)
    { date +%s.%N; taskset -c "$cores" /usr/bin/time -v make "$target" JOBS="$jobs" 2>&1; echo "exit $?"
      echo "busy $(since "$(busy)" "$before")"; } |
        stamped >"$out/make-$target.log"
    grep -q '^[0-9.]* exit 0$' "$out/make-$target.log" || { echo "make $target failed: $out/make-$target.log"; exit 1; }
done
echo "after: $(reference)" >>"$out/speed-reference.txt"
for tree in native sanitize; do
    cp "build/$tree/Testing/Temporary/LastTest.log" "$out/$tree-LastTest.log"
done
python3 "$here/test-time-table.py" "$out" | tee "$out/table.md"
