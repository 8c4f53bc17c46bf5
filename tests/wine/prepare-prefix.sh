#!/bin/sh
# Makes a Wine prefix for one run of the Wine tests: the prefix itself, a
# wineserver that stays up until stop-wine.sh, the probe installed where
# the launcher's default command points, a ja_JP.UTF-8 locale of the
# build's own for the code page 932 runs, and, when VERSION is given, the
# Windows version that the prefix reports.
#
#   prepare-prefix.sh WORK_DIR PROBE_EXE [VERSION]
#   prepare-prefix.sh --template WORK_DIR [BOOTED_PREFIX]
#
# VERSION is one of Wine's names (nt40, win98, winxp, win7, win10, ...).
# With --template, it makes only a booted prefix and the locale, with no
# server left running: a copy of BOOTED_PREFIX, a prefix that Wine has
# booted already (the build's own, that ISCC runs in), once its server has
# ended, or else one booted here. When WINE_TEMPLATE names the WORK_DIR
# of such a template, a prefix is a copy of it, which takes a second where
# wineboot takes ten; otherwise it is booted from scratch.
# With WINE_TEST_DISPLAY=1, an X display (Xvfb, through xvfb-run) that
# stays up until stop-wine.sh too, for the installers that need one even
# when silent: every program in the prefix, its server first, then runs on
# it (the tests read WORK_DIR/display and WORK_DIR/xauthority). Wine keeps
# the display driver of the first program that opens its desktop, so one
# program started without a display would leave the others none.
set -eu
# No Mono or Gecko installer at boot, and no winebus.sys: the HID bus
# driver polls for devices, some 2.5 % of a core for as long as the prefix
# is up, and no test uses a joystick or other HID device.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winebus.sys=d"

boot() {
    mkdir -p "$WINEPREFIX"
    # The server first, kept up for the whole run: every test then starts
    # its programs in a warm prefix.
    wineserver -p </dev/null >"$work/wineserver.log" 2>&1
    wineboot -i </dev/null >"$work/wineboot.log" 2>&1
}

make_locales() {
    mkdir -p "$work/locales"
    localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8"
}

if [ "$1" = --template ]; then
    work=$2
    booted=${3:-}
    export WINEPREFIX="$work/prefix"
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
    # -k waits until the server has saved the registry, so that the copies
    # have all of it.
    if [ -n "$booted" ] && [ -f "$booted/system.reg" ]; then
        WINEPREFIX=$booted wineserver -k 2>/dev/null || true
        mkdir -p "$work"
        cp -a --reflink=auto "$booted" "$WINEPREFIX"
    else
        boot
        wineserver -k
    fi
    make_locales
    echo "Wine prefix template ready: $WINEPREFIX"
    exit 0
fi

work=$1
probe=$2
version=${3:-}
export WINEPREFIX="$work/prefix"
wineserver -k 2>/dev/null || true
if [ -f "$work/xvfb.pid" ]; then
    kill -- "-$(cat "$work/xvfb.pid")" 2>/dev/null || true
fi
rm -rf "$work"
mkdir -p "$work"

if [ "${WINE_TEST_DISPLAY:-0}" = 1 ]; then
    # Its own process group, so that stop-wine.sh ends Xvfb with it.
    setsid xvfb-run -a -n $(($$ % 500 + 100)) -f "$work/xauthority" \
        sh -c 'echo "$DISPLAY" >"$1.new" && mv "$1.new" "$1" && exec sleep infinity' \
        sh "$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
    echo $! >"$work/xvfb.pid"
    tries=0
    until [ -s "$work/display" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ] || ! kill -0 "$(cat "$work/xvfb.pid")" 2>/dev/null; then
            echo "prepare-prefix.sh: Xvfb did not start:" >&2
            cat "$work/xvfb.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    DISPLAY=$(cat "$work/display")
    export DISPLAY XAUTHORITY="$work/xauthority"
fi

template=${WINE_TEMPLATE:-}
if [ -n "$template" ] && [ -f "$template/prefix/system.reg" ]; then
    cp -a --reflink=auto "$template/prefix" "$WINEPREFIX"
    cp -a "$template/locales" "$work/locales"
    wineserver -p </dev/null >"$work/wineserver.log" 2>&1
else
    boot
    make_locales
fi

reg_add() { wine reg add "$@" /f </dev/null >>"$work/wineboot.log" 2>&1; }
case "$version" in
    "") ;;
    win11)
        # Wine 8.0 has no win11 setting. Windows 11 tells programs that it
        # is Windows 10.0, build 22000 or later; with no version set, Wine
        # reports what these values say. One start of reg.exe for them all,
        # since each costs half a second of a core.
        printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
            '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion]' \
            '"CurrentVersion"="10.0"' \
            '"CurrentMajorVersionNumber"=dword:0000000a' \
            '"CurrentMinorVersionNumber"=dword:00000000' \
            '"CurrentBuildNumber"="22000"' \
            '"CurrentBuild"="22000"' \
            '"CSDVersion"=""' \
            '"ProductName"="Windows 11 Pro"' >"$work/win11.reg"
        wine reg import "Z:$(printf '%s' "$work/win11.reg" | tr / '\\')" </dev/null >>"$work/wineboot.log" 2>&1
        ;;
    *) reg_add 'HKCU\Software\Wine' /v Version /t REG_SZ /d "$version" ;;
esac

mkdir -p "$WINEPREFIX/drive_c/Kestrelyn"
cp "$probe" "$WINEPREFIX/drive_c/Kestrelyn/Kestrl32.exe"
echo "Wine prefix ready: $WINEPREFIX${version:+ ($version)}${DISPLAY:+, display $DISPLAY}"
