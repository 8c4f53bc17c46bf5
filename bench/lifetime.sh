#!/bin/sh
# How long a launcher lives after starting its program, under Wine in a
# prefix of its own, against what WinExec does in a program that has
# loaded user32.dll, as the launcher never does. Windows documents that
# WinExec returns once the started program calls GetMessage, or after a
# time-out.
#
#   lifetime.sh WINDOWS_BUILD_DIR LAUNCHER_STAMP LAUNCHER WORK_DIR
set -eu
windows=$1 stamp=$2 launcher=$3 work=$4
here=$(dirname "$0")
"$here/../tests/wine/prepare-prefix.sh" "$work" "$windows/testprograms/probe.exe" >/dev/null
trap '"$here/../tests/wine/stop-wine.sh" "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# With no display, windows need Wine's null graphics driver.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/hold"
for kind in gui console; do
    cp "$windows/bench/hold-$kind.exe" "$WINEPREFIX/drive_c/hold/"
    cp "$launcher" "$work/launch-$kind.exe"
    "$stamp" set "$work/launch-$kind.exe" "C:\\hold\\hold-$kind.exe"
done
lifetime() { wine "$windows/bench/lifetime.exe" "$@"; }
through() { lifetime "$work/launch-$1.exe" "$2" "$3"; }
winexec() { lifetime --winexec-user32 "C:\\hold\\hold-$1.exe $2 $3"; }
# A held program keeps standard output open, so each line waits for it to
# end; the holds are short but for the one that shows the time-out.
echo "launcher: $launcher"
# The first window in a new prefix costs Wine some seconds.
lifetime "$windows/bench/hold-gui.exe" 0 window >/dev/null
echo "the GUI program alone, holding 2 s with a window: $(lifetime "$windows/bench/hold-gui.exe" 2000 window)"
echo "the launcher lived, after starting:"
echo "  a GUI program with a window that never reads its messages (holds 40 s): $(through gui 40000 window)"
echo "  a GUI program with a window that reads its messages (holds 5 s):        $(through gui 5000 read)"
echo "  a GUI program with no window (holds 5 s):                               $(through gui 5000 "")"
echo "  a console program (holds 5 s):                                          $(through console 5000 "")"
echo "WinExec, called by a program that has loaded user32.dll, took, starting:"
echo "  a GUI program with a window that never reads its messages (holds 40 s): $(winexec gui 40000 window)"
echo "  a GUI program with a window that reads its messages (holds 5 s):        $(winexec gui 5000 read)"
echo "  a GUI program with no window (holds 5 s):                               $(winexec gui 5000 "")"
echo "  a console program (holds 5 s):                                          $(winexec console 5000 "")"
