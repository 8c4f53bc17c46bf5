#!/bin/sh
# `make dist` with SIGN_CERT and SIGN_KEY, with a certificate and key made
# for this run and then deleted: launcher-stamp.exe and launcher-stamp.dll
# in the zip are signed and verify, and so does the DLL in the tar.gz,
# launcher.exe is left unsigned, and signing twice gives the same zip.
#
#   signed-dist.sh SOURCE_DIR NATIVE_BUILD_DIR WINDOWS_BIN_DIR WORK_DIR
set -eu
source=$1 native=$2 windows=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/certificate.pem" \
    -days 2 -subj "/CN=launcher release test" 2>/dev/null
for run in first second; do
    SIGN_CERT=$work/certificate.pem SIGN_KEY=$work/key.pem \
        "$source/packaging/make-dist.sh" "$source" "$native" "$windows" "$work/$run" >/dev/null
done
rm "$work/key.pem"
zip=$(cd "$work/first" && ls launcher-*-windows-x86.zip)
cmp "$work/first/$zip" "$work/second/$zip"
unzip -q "$work/first/$zip" -d "$work/unpacked"
tree=$(echo "$work"/unpacked/launcher-*-windows-x86)
tar -C "$work/unpacked" -xzf "$work"/first/launcher-*-linux-x86_64.tar.gz
for signed in "$tree/launcher-stamp.exe" "$tree/launcher-stamp.dll" \
    "$work"/unpacked/launcher-*-linux-x86_64/share/launcher/launcher-stamp.dll; do
    osslsigncode verify -CAfile "$work/certificate.pem" -in "$signed" >"$work/verify.log" ||
        { echo "$signed:"; cat "$work/verify.log"; exit 1; }
done
cmp "$tree/launcher.exe" "$windows/launcher.exe"
if osslsigncode verify -CAfile "$work/certificate.pem" -in "$tree/launcher.exe" >/dev/null 2>&1; then
    echo "launcher.exe in the zip is signed"
    exit 1
fi
echo "signed release: launcher-stamp.exe and launcher-stamp.dll verify, launcher.exe is unsigned"
rm -rf "$work"
