#!/bin/sh
# Makes the release twice, from two clean clones of this checkout's commit
# in folders of different names, and checks that the packages are byte for
# byte the same, and that SHA256SUMS holds.
#
#   dist-twice.sh SOURCE_DIR WORK_DIR
set -eu
source=$1 work=$2
if ! git -C "$source" rev-parse --verify -q HEAD >/dev/null; then
    echo "$source is not a git checkout with a commit: nothing to clone"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"
for clone in first second-clone-elsewhere; do
    git clone -q --no-hardlinks "$source" "$work/$clone"
    make -C "$work/$clone" dist >"$work/$clone.log" 2>&1 ||
        { tail -n 40 "$work/$clone.log"; exit 1; }
done
first=$work/first/build/dist second=$work/second-clone-elsewhere/build/dist
(cd "$first" && ls) >"$work/first.files"
(cd "$second" && ls) >"$work/second.files"
cmp "$work/first.files" "$work/second.files"
while read -r file; do
    cmp "$first/$file" "$second/$file"
done <"$work/first.files"
(cd "$second" && sha256sum -c SHA256SUMS)
echo "reproducible release of $(git -C "$source" log -1 --format=%h):"
cat "$first/SHA256SUMS"
rm -rf "$work"
