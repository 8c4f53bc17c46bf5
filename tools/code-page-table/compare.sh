#!/bin/sh
# compare.sh NATIVE_BUILD WINDOWS_BUILD OUT_DIR [CODE-PAGE...]
#
# Runs code-page-table natively and, under Wine, its Windows build, for
# each code page that launcher-stamp knows (or those given), and reports
# every line where the two tools decide differently: a character that one
# stores and the other refuses or stores otherwise, or bytes that one reads
# as other text than the other does. Exits 1 when any differ. A report,
# not a test: it takes a few minutes.
set -eu
native=$1/tools/code-page-table/code-page-table
windows=$2/tools/code-page-table/code-page-table.exe
out=$3
shift 3
code_pages=${*:-874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258 65001}

mkdir -p "$out"
out=$(cd "$out" && pwd)
export WINEPREFIX="$out/wine-prefix" WINEDEBUG=-all
differing=0
for code_page in $code_pages; do
    "$native" "$code_page" "$out/$code_page.linux" &
    wine "$windows" "$code_page" "$out/$code_page.windows"
    wait
    # One line per difference: the key, then what each tool decides.
    for tool in linux windows; do
        awk '{ key = $1 " " $2; $1 = $2 = ""; sub(/^ +/, ""); print key "\t" $0 }' \
            "$out/$code_page.$tool" | LC_ALL=C sort > "$out/$code_page.$tool.sorted"
    done
    LC_ALL=C join -t '	' "$out/$code_page.linux.sorted" "$out/$code_page.windows.sorted" |
        awk -F'\t' '$2 != $3 { print $1 "\tlinux: " $2 "\twindows: " $3 }' \
        > "$out/$code_page.differences"
    rm -f "$out/$code_page.linux.sorted" "$out/$code_page.windows.sorted"
    count=$(wc -l < "$out/$code_page.differences")
    echo "code page $code_page: $count differences (encoding $(grep -c '^E' "$out/$code_page.differences" || true), decoding $(grep -c '^D' "$out/$code_page.differences" || true))"
    [ "$count" -eq 0 ] || differing=1
done
wineserver -k 2>/dev/null || true
echo "details: $out/CODE-PAGE.differences"
exit $differing
