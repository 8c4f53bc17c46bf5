#!/bin/sh
# Makes the release packages, the same bytes from the same commit wherever
# and whenever they are made:
#
#   launcher-VERSION-windows-x86.zip     launcher.exe, launcher-stamp.exe,
#                                        launcher-stamp.dll,
#                                        nsis/Launcher.nsh, inno/Launcher.iss,
#                                        the CMake package in
#                                        lib/cmake/launcher-stamp/,
#                                        NEWS.txt, README.txt, LICENSE.txt and
#                                        THIRD-PARTY-NOTICES.txt, CRLF text
#   launcher-VERSION-linux-x86_64.tar.gz the tree that `make install` makes
#   launcher-stamp_VERSION-1_amd64.deb   the same, under /usr, for Debian
#   SHA256SUMS                           of the three
#
#   make-dist.sh SOURCE_DIR NATIVE_BUILD_DIR WINDOWS_BIN_DIR OUT_DIR
#
# Time stamps are SOURCE_DATE_EPOCH, by default the last commit's time;
# entries are in name order, owned by root, with modes 0755 or 0644. With
# SIGN_CERT and SIGN_KEY set, launcher-stamp.exe and launcher-stamp.dll are
# signed with osslsigncode (at that same time, so that signing is
# repeatable too), the DLL in every package; launcher.exe never is, since
# each user stamps it and signs it then.
set -eu
source=$(realpath "$1") native=$(realpath "$2") windows=$(realpath "$3")
mkdir -p "$4"
out=$(realpath "$4")

: "${SOURCE_DATE_EPOCH:=$(git -C "$source" log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
[ -n "$version" ] || { echo "make-dist.sh: no project version in $native" >&2; exit 1; }
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"
# The maintainer that the .deb names.
maintainer="The launcher developers <launcher-developers@example.org>"

# Owners and modes as a release has them, whatever the umask and the
# build machine's users were, and the one time stamp.
normalize() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -exec chmod 0644 {} +
    for executable in "$1"/bin/* "$1"/usr/bin/*; do
        [ -f "$executable" ] && chmod 0755 "$executable"
    done
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
# Copies a program of the Windows build, signed when SIGN_CERT and SIGN_KEY
# are set.
signed_copy() {
    if [ -n "${SIGN_CERT:-}" ] && [ -n "${SIGN_KEY:-}" ]; then
        rm -f "$2"
        osslsigncode sign -certs "$SIGN_CERT" -key "$SIGN_KEY" -time "$SOURCE_DATE_EPOCH" \
            -n "launcher-stamp $version" -in "$1" -out "$2" >/dev/null
    else
        cp "$1" "$2"
    fi
}

# The Linux tree, as `make install` lays it out under its prefix.
linux=launcher-$version-linux-x86_64
cmake --install "$native" --prefix "$stage/$linux" --strip >/dev/null
signed_copy "$windows/launcher-stamp.dll" "$stage/$linux/share/launcher/launcher-stamp.dll"
normalize "$stage/$linux"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --format=gnu -cf - "$linux" | gzip -9n >"$out/$linux.tar.gz"

# The Windows zip.
windows_tree=launcher-$version-windows-x86
mkdir -p "$stage/$windows_tree"
cp "$windows/launcher.exe" "$stage/$windows_tree/launcher.exe"
signed_copy "$windows/launcher-stamp.exe" "$stage/$windows_tree/launcher-stamp.exe"
signed_copy "$windows/launcher-stamp.dll" "$stage/$windows_tree/launcher-stamp.dll"
mkdir -p "$stage/$windows_tree/nsis"
cp "$source/packaging/nsis/Launcher.nsh" "$stage/$windows_tree/nsis/Launcher.nsh"
mkdir -p "$stage/$windows_tree/inno"
cp "$source/packaging/inno/Launcher.iss" "$stage/$windows_tree/inno/Launcher.iss"
# The CMake package where find_package looks under the zip's folder, the
# prefix; it finds launcher-stamp.exe there.
cmake_package=$stage/$windows_tree/lib/cmake/launcher-stamp
mkdir -p "$cmake_package"
cp "$source/packaging/cmake/launcher-stamp-config.cmake" "$source/packaging/cmake/launcher-stamp-check.cmake" \
    "$native/packaging/launcher-stamp-config-version.cmake" "$cmake_package/"
crlf "$source/README.md" "$stage/$windows_tree/README.txt"
mkdir -p "$stage/$windows_tree/doc"
for guide in "$source"/doc/*.md; do crlf "$guide" "$stage/$windows_tree/doc/${guide##*/}"; done
crlf "$source/LICENSE" "$stage/$windows_tree/LICENSE.txt"
crlf "$source/NEWS" "$stage/$windows_tree/NEWS.txt"
"$source/packaging/third-party-notices.sh" windows >"$stage/notices"
crlf "$stage/notices" "$stage/$windows_tree/THIRD-PARTY-NOTICES.txt"
normalize "$stage/$windows_tree"
rm -f "$out/$windows_tree.zip"
(cd "$stage" && find "$windows_tree" -type f | sort | zip -X -9 -q -@ "$out/$windows_tree.zip")

# The .deb, with what Debian's policy asks of one: docs under the
# package's own name, a copyright file and changelog, a compressed man
# page, md5sums, and dependencies from dpkg-shlibdeps.
package=launcher-stamp
deb=$stage/deb
cmake --install "$native" --prefix "$deb/usr" --strip >/dev/null
signed_copy "$windows/launcher-stamp.dll" "$deb/usr/share/launcher/launcher-stamp.dll"
mv "$deb/usr/share/doc/launcher" "$deb/usr/share/doc/$package"
rm "$deb/usr/share/doc/$package/LICENSE" "$deb/usr/share/doc/$package/THIRD-PARTY-NOTICES"
cat "$source/LICENSE" - "$native/packaging/THIRD-PARTY-NOTICES" >"$deb/usr/share/doc/$package/copyright" <<'TEXT'

-----------------------------------------------------------------------

TEXT
gzip -9n "$deb/usr/share/doc/$package/README.md" "$deb/usr/share/doc/$package"/doc/*.md
# The changelog is kept by hand; its newest entry must be this release's.
changelog=$source/packaging/debian/changelog
head -n 1 "$changelog" | grep -q "^$package ($version-1) " ||
    { echo "make-dist.sh: $changelog does not begin with $package ($version-1)" >&2; exit 1; }
gzip -9n "$deb/usr/share/doc/$package/NEWS"
gzip -9n -c "$changelog" >"$deb/usr/share/doc/$package/changelog.Debian.gz"
gzip -9n "$deb/usr/share/man/man1/launcher-stamp.1"

mkdir -p "$stage/shlibs/debian" "$deb/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package" "$package" \
    >"$stage/shlibs/debian/control"
# launcher-stamp loads libcrypto when it checks a signature, rather than
# linking it, so dpkg-shlibdeps does not see it: its package is added by
# hand, at the version whose functions it calls (3.0's), in the list's order.
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "$deb/usr/bin/launcher-stamp" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
depends=$({ echo "$depends" | sed 's/, /\n/g'; echo "libssl3 (>= 3.0.0)"; } | LC_ALL=C sort -u |
    paste -sd , | sed 's/,/, /g')
normalize "$deb"
(cd "$deb" && find usr -type f | sort | xargs md5sum) >"$deb/DEBIAN/md5sums"
cat >"$deb/DEBIAN/control" <<TEXT
Package: $package
Version: $version-1
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$deb" | cut -f1)
Depends: $depends
Section: devel
Priority: optional
Description: makes tiny Windows launchers and sets the command they start
 A launcher is a 3,072-byte 32-bit Windows program whose one job is to
 start another program: the command line of that program is stored in the
 launcher's own executable, and the launcher appends its own arguments to
 it, starts it and exits without waiting for it to end.
 .
 launcher-stamp makes launchers (it carries the launcher inside itself),
 and shows, sets and verifies the command that a launcher starts, in the
 ANSI code page of the Windows machines that will run it. It is meant for
 build machines that make Windows installers.
TEXT
chmod 0644 "$deb/DEBIAN/md5sums" "$deb/DEBIAN/control"
touch -d "@$SOURCE_DATE_EPOCH" "$deb/DEBIAN" "$deb/DEBIAN/md5sums" "$deb/DEBIAN/control"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/${package}_$version-1_amd64.deb" >/dev/null

cd "$out"
sha256sum "$windows_tree.zip" "$linux.tar.gz" "${package}_$version-1_amd64.deb" >SHA256SUMS
rm -rf "$stage"
ls -l "$out"
