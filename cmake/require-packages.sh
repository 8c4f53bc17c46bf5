#!/bin/sh
# Makes sure that the Debian packages named as arguments are installed.
# As root it installs the missing ones (adding the i386 architecture first
# when one of them is an :i386 package); otherwise it names them and fails.
set -eu

# The names that the installed packages provide besides their own, one a
# line: a package counts as installed when another provides it, as another
# build of nodejs provides npm.
provided() {
    dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
        sed -n 's/^ii *|//p' | tr ',' '\n' | sed 's/([^)]*)//; s/^ *//; s/ *$//'
}

# One query for all of them (dpkg reads its whole database at each): a
# line per installed or known package, NAME|STATUS, where NAME carries the
# architecture for a Multi-Arch: same package (libssl-dev:amd64) and for a
# foreign one (wine32:i386).
statuses=$(dpkg-query -W -f='${binary:Package}|${Status}\n' "$@" 2>/dev/null || true)
native=$(dpkg --print-architecture)
missing=
for package in "$@"; do
    printf '%s\n' "$statuses" |
        grep -qxF -e "$package|install ok installed" -e "$package:$native|install ok installed" ||
        missing="$missing $package"
done
if [ -n "$missing" ]; then
    provided_names=$(provided)
    still_missing=
    for package in $missing; do
        printf '%s\n' "$provided_names" | grep -qxF "$package" || still_missing="$still_missing $package"
    done
    missing=$still_missing
fi
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are needed and missing:$missing" >&2
    case "$missing" in *:i386*)
        echo "Install them as root:  dpkg --add-architecture i386 && apt-get update && apt-get install$missing" >&2 ;;
    *)
        echo "Install them as root:  apt-get update && apt-get install$missing" >&2 ;;
    esac
    exit 1
fi

echo "Installing:$missing"
case "$missing" in *:i386*)
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
esac
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q $missing
