#!/bin/sh
# launcher-stamp.dll as an installer loads it: a 32-bit DLL that imports
# Windows' own DLLs alone (no libstdc++, libgcc or winpthread DLL that an
# installer would have to carry) and exports its four functions by their
# undecorated names.
#
#   stamp-dll.sh OBJDUMP DLL
set -eu
objdump=$1 dll=$2
fail() { echo "$dll: $*"; exit 1; }
headers=$("$objdump" -p "$dll")
echo "$headers" | sed -n '/^Characteristics/,/^$/p' | grep -qw DLL || fail "not a DLL"
"$objdump" -f "$dll" | grep -q 'file format pei-i386' || fail "not a 32-bit x86 DLL"

imports=$(echo "$headers" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
for import in $imports; do
    case $import in
        kernel32.dll | advapi32.dll | crypt32.dll | msi.dll | msvcrt.dll | xmllite.dll) ;;
        *) fail "imports $import, which is not Windows' own" ;;
    esac
done

exports=$(echo "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | sort)
expected=$(printf '%s\n' LauncherStampCheck LauncherStampMsi LauncherStampRead LauncherStampSet)
[ "$exports" = "$expected" ] || fail "exports $(echo $exports), not $(echo $expected)"
echo "$dll: imports $(echo $imports); exports $(echo $exports)"
