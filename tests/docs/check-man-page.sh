#!/bin/sh
# The man page lints clean, and it and --help name the same commands and
# options: one that is missing from either fails.
#
#   check-man-page.sh LAUNCHER_STAMP MAN_PAGE
set -eu
tool=$1 page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mandoc -T lint -W warning "$page"

"$tool" --help >"$work/help"
# The examples' commands have options of their own programs.
sed -e '/^\.SH EXAMPLES/,/^\.SH SEE ALSO/d' -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' "$page" >"$work/page"
names() { grep -oE -- '(^|[^A-Za-z0-9-])(-o|-h|--[A-Za-z0-9][A-Za-z0-9-]*)' "$1" | sed 's/^[^-]*//' | sort -u; }
names "$work/help" >"$work/help-options"
names "$work/page" >"$work/page-options"
if ! cmp -s "$work/help-options" "$work/page-options"; then
    echo "--help and the man page name different options (< --help, > man page):"
    diff "$work/help-options" "$work/page-options" || true
    exit 1
fi
for command in new set show verify check; do
    grep -qE "^$command( |$)" "$work/help" || { echo "--help does not list $command"; exit 1; }
    grep -qE "^\.BI? $command( |$)" "$work/page" ||
        { echo "the man page has no entry for $command"; exit 1; }
done
echo "man page and --help agree: $(tr '\n' ' ' <"$work/help-options")"
