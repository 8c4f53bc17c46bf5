#!/bin/sh
# Makes the release twice, from two clean clones of this checkout's commit
# in folders of different names, and checks that the packages are byte for
# byte the same, and that SHA256SUMS holds.
#
#   dist-twice.sh SOURCE_DIR WORK_DIR [DIST_DIR]
#
# DIST_DIR is the release that this checkout's own build made (make dist).
# When the checkout holds nothing but its commit, no file changed or added,
# and that release was made since the commit, it is the first of the two,
# made in another folder than the clone, and one clone is enough; else two
# are made.
set -eu
source=$1 work=$2 dist=${3:-}
if ! git -C "$source" rev-parse --verify -q HEAD >/dev/null; then
    echo "$source is not a git checkout with a commit: nothing to clone"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"
clones="first second-clone-elsewhere"
first=$work/first/build/dist
if [ -n "$dist" ] && [ -f "$dist/SHA256SUMS" ] && [ -z "$(git -C "$source" status --porcelain)" ] &&
    [ "$(stat -c %Y "$dist/SHA256SUMS")" -ge "$(git -C "$source" log -1 --format=%ct)" ]; then
    clones=second-clone-elsewhere
    first=$dist
    echo "the first release: $dist, this checkout's own"
fi
for clone in $clones; do
    git clone -q --no-hardlinks "$source" "$work/$clone"
    make -C "$work/$clone" dist >"$work/$clone.log" 2>&1 ||
        { tail -n 40 "$work/$clone.log"; exit 1; }
done
second=$work/second-clone-elsewhere/build/dist
if [ "$first" = "$dist" ]; then
    # The release is what its SHA256SUMS names: a build folder may also
    # hold an earlier version's packages.
    (cd "$first" && { echo SHA256SUMS; awk '{ print $2 }' SHA256SUMS; }) | LC_ALL=C sort >"$work/first.files"
else
    (cd "$first" && ls) | LC_ALL=C sort >"$work/first.files"
fi
(cd "$second" && ls) | LC_ALL=C sort >"$work/second.files"
cmp "$work/first.files" "$work/second.files"
while read -r file; do
    cmp "$first/$file" "$second/$file"
done <"$work/first.files"
(cd "$second" && sha256sum -c SHA256SUMS)
echo "reproducible release of $(git -C "$source" log -1 --format=%h):"
cat "$first/SHA256SUMS"
rm -rf "$work"
