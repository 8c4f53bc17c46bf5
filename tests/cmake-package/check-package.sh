#!/bin/sh
# The CMake package as a project uses it: a small consumer project,
# configured against an installed tree, makes its launcher with
# launcher_stamp_add, names it in a target property and installs it with
# launcher_stamp_install; makes it again when its command, its code page,
# the tool, its command file, its program or another dependency changes;
# shows launcher-stamp's warnings, fails on a refusal, and with STRICT on a
# warning too, leaving no launcher; and stops a wrong use at configure time.
#
#   check-package.sh install NATIVE_BUILD_DIR        (make install DESTDIR=... PREFIX=/usr)
#   check-package.sh tar DIST_DIR VERSION            (the tar.gz, unpacked)
#   check-package.sh zip DIST_DIR VERSION WINEPREFIX (the zip, unpacked)
#
# The zip's launcher-stamp.exe runs under Wine, in WINEPREFIX (made and
# kept up by a fixture of the Wine tests), through a wrapper given as
# LAUNCHER_STAMP_EXECUTABLE; that check makes a launcher, plainly and
# STRICT, and leaves the rest to the others. The tar.gz's check leaves
# COMMAND_FILE, PROGRAM, DEPENDS, STRICT with Ninja and the wrong uses to
# the install check, whose package is the same.
set -eu
how=$1 from=$2 version=${3:-} wine_prefix=${4:-}
here=$(dirname "$(realpath "$0")")
console_program=$here/../../fuzz/corpus/program/console.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { printf '%s\n' "$*"; exit 1; }

# A copy of the consumer, whose relative paths name the files written here.
consumer=$work/consumer
cp -R "$here/consumer" "$consumer"

override=
case $how in
install)
    DESTDIR="$work/root" cmake --install "$from" --prefix /usr >/dev/null
    prefix=$work/root/usr
    tool=$prefix/bin/launcher-stamp
    ;;
tar)
    tar -C "$work" -xzf "$from/launcher-$version-linux-x86_64.tar.gz"
    prefix=$work/launcher-$version-linux-x86_64
    tool=$prefix/bin/launcher-stamp
    ;;
zip)
    unzip -q "$from/launcher-$version-windows-x86.zip" -d "$work"
    prefix=$work/launcher-$version-windows-x86
    [ -d "$wine_prefix/drive_c" ] || fail "no Wine prefix at $wine_prefix"
    # launcher-stamp.exe under Wine, given its paths as CMake on Windows
    # gives them: a drive, then forward slashes.
    tool=$work/launcher-stamp-under-wine
    cat >"$tool" <<SCRIPT
#!/bin/sh
for argument do
    shift
    case \$argument in /*) argument=Z:\$argument ;; esac
    set -- "\$@" "\$argument"
done
WINEPREFIX='$wine_prefix' WINEDEBUG=-all exec wine '$prefix/launcher-stamp.exe' "\$@"
SCRIPT
    chmod +x "$tool"
    override=$tool
    ;;
*) fail "no such check: $how" ;;
esac
[ -f "$prefix/lib/cmake/launcher-stamp/launcher-stamp-config.cmake" ] || fail "no package in $prefix"

# The consumer's build folder, and the generator that builds it.
use_build() {
    build=$1 generator=$2
    launcher=$build/bin/Example.exe
}
use_build "$work/build" "Unix Makefiles"
# Configures with what is given, every setting of the consumer's not given
# cleared.
try_configure() {
    cmake -G "$generator" -S "$consumer" -B "$build" -DCMAKE_PREFIX_PATH="$prefix" \
        ${override:+"-DLAUNCHER_STAMP_EXECUTABLE=$override"} \
        -DEXAMPLE_COMMAND= -DEXAMPLE_COMMAND_FILE= -DEXAMPLE_CODEPAGE= -DEXAMPLE_PROGRAM= \
        -DEXAMPLE_DEPENDS= -DEXAMPLE_STRICT=OFF -DEXAMPLE_DESTINATION= -DEXAMPLE_MISUSE= \
        "$@" >"$work/configure.log" 2>&1
}
configure() {
    try_configure "$@" || { cat "$work/configure.log"; fail "the consumer does not configure"; }
}
# CMake's messages, their lines joined, as it wraps them.
configure_said() {
    tr '\n' ' ' <"$work/configure.log" | tr -s ' ' | grep -qF "$1" ||
        { cat "$work/configure.log"; fail "configuring did not say: $1"; }
}
build() { cmake --build "$build" >"$work/build.log" 2>&1; }
built() { build || { cat "$work/build.log"; fail "$1"; }; }
build_said() {
    grep -qF -- "$1" "$work/build.log" || { cat "$work/build.log"; fail "the build did not say: $1"; }
}
# The command that the launcher holds, its line's end (CRLF from
# launcher-stamp.exe) cut.
shown() { "$tool" show "$@" "$launcher" | sed 's/\r$//'; }
shows() { # WANTED [--codepage N]
    wanted=$1; shift
    [ "$(shown "$@")" = "$wanted" ] || fail "the launcher holds $(shown "$@"), not $wanted"
}
made_at() { stat -c %y "$launcher"; }
# Builds once more after `touch FILE`, which must make the launcher again.
made_again_after_touching() {
    before=$(made_at)
    touch "$1"
    built "the build after touching $1 failed"
    [ "$(made_at)" != "$before" ] || fail "not made again when $1 changed"
}

if [ "$how" = zip ]; then
    # On Linux the zip's package finds launcher-stamp.exe, beside it in
    # the zip, and says that it runs on Windows.
    saved=$override override=
    ! try_configure '-DEXAMPLE_COMMAND="C:\Tools\app.exe"' ||
        fail "the zip's package took launcher-stamp.exe on Linux"
    configure_said "$prefix is the Windows zip, whose launcher-stamp.exe runs on Windows"
    override=$saved
fi

# Made, and a genuine launcher; its target names it, and it is installed
# under the prefix, in its component.
configure '-DEXAMPLE_COMMAND="C:\Program Files\Example\app.exe" --flag' \
    -DEXAMPLE_DESTINATION=tools/launchers
built "the first build failed"
shows '"C:\Program Files\Example\app.exe" --flag'
"$tool" verify "$launcher" >/dev/null
[ "$(cat "$build/launcher-path.txt")" = "$launcher" ] ||
    fail "LAUNCHER_STAMP_OUTPUT is $(cat "$build/launcher-path.txt"), not $launcher"
DESTDIR="$work/staged" cmake --install "$build" --prefix /opt/example --component launchers >/dev/null
cmp "$work/staged/opt/example/tools/launchers/Example.exe" "$launcher"

# Not made again with nothing changed.
before=$(made_at)
build
[ "$(made_at)" = "$before" ] || fail "made again with nothing changed"

# STRICT: a warning fails the build, and no launcher is left.
configure -DEXAMPLE_COMMAND=app.exe -DEXAMPLE_STRICT=ON
! build || fail "a STRICT launcher with a warning did not fail the build"
build_said 'Example.exe: warning: the program "app.exe" is not named by a full path'
[ ! -e "$launcher" ] || fail "a STRICT launcher with a warning is left"
if [ "$how" = zip ]; then
    echo "$how: fine"
    exit 0
fi

# Text in code page 1252, stored as its bytes; made again when the code
# page or the tool changes.
configure '-DEXAMPLE_COMMAND="C:\Programme\Übersicht\ü.exe" /x' -DEXAMPLE_CODEPAGE=1252
built "the build with code page 1252 failed"
shows '"C:\Programme\Übersicht\ü.exe" /x' --codepage 1252
"$tool" show "$launcher" | od -An -tx1 | tr -d ' \n' | grep -q '5cdc62657273696368745cfc2e657865' ||
    fail "Ü and ü are not stored as 0xdc and 0xfc"

before=$(made_at)
configure '-DEXAMPLE_COMMAND="C:\Programme\Übersicht\ü.exe" /x' -DEXAMPLE_CODEPAGE=1250
built "the build with code page 1250 failed"
[ "$(made_at)" != "$before" ] || fail "not made again when the code page changed"

made_again_after_touching "$tool"

# A warning shows in the build's output, and the launcher is made.
configure '-DEXAMPLE_COMMAND=app.exe --flag'
built "the build with a warning failed"
build_said 'Example.exe: warning: the program "app.exe" is not named by a full path'
shows 'app.exe --flag'

# A refusal fails the build; make then deletes the launcher, rather than
# leave one with the command before.
configure '-DEXAMPLE_COMMAND=C:\Ωmega\app.exe' -DEXAMPLE_CODEPAGE=1252
! build || fail "a refused command did not fail the build"
build_said "the command holds 'Ω' (U+03A9), which code page 1252 cannot hold"
[ ! -e "$launcher" ] || fail "a launcher is left after a refusal"

# The rest is the same package's, which the install check covers.
if [ "$how" = tar ]; then
    echo "$how: fine"
    exit 0
fi

# COMMAND_FILE, relative to the consumer's source folder: its bytes as they
# are, one CRLF dropped; made again when the file changes.
printf '"C:\\Programme\\\334bersicht\\\374.exe" /x;y\r\n' >"$consumer/command.txt"
configure -DEXAMPLE_COMMAND_FILE=command.txt
built "the build with a command file failed"
"$tool" show "$launcher" >"$work/shown"
printf '"C:\\Programme\\\334bersicht\\\374.exe" /x;y\n' | cmp - "$work/shown" ||
    fail "the launcher holds $(od -An -c "$work/shown"), not the command file's bytes"
before=$(made_at)
printf '"C:\\Tools\\app.exe" /second\n' >"$consumer/command.txt"
built "the build with a changed command file failed"
[ "$(made_at)" != "$before" ] || fail "not made again when the command file changed"
shows '"C:\Tools\app.exe" /second'

# PROGRAM, relative too: a console program is warned of, and the launcher
# is made again when the program changes. DEPENDS: made again when such a
# file changes.
cp "$console_program" "$consumer/console.exe"
: >"$consumer/settings.ini"
configure '-DEXAMPLE_COMMAND="C:\Tools\app.exe"' -DEXAMPLE_PROGRAM=console.exe \
    -DEXAMPLE_DEPENDS=settings.ini
built "the build with a console program failed"
build_said "warning: the program file $consumer/console.exe is a console program"
made_again_after_touching "$consumer/console.exe"
made_again_after_touching "$consumer/settings.ini"

# STRICT once more, built with Ninja, which leaves a failed command's
# output where it is (make deletes it): the same command that builds with
# its warning fails STRICT, and the launcher that it had made is removed.
# The check is given the program and the code page.
use_build "$work/ninja" Ninja
configure -DEXAMPLE_COMMAND=app.exe
built "the Ninja build with a warning failed"
build_said 'Example.exe: warning: the program "app.exe" is not named by a full path'
configure -DEXAMPLE_COMMAND=app.exe -DEXAMPLE_STRICT=ON
! build || fail "a STRICT launcher with a warning did not fail the Ninja build"
[ ! -e "$launcher" ] || fail "a STRICT launcher with a warning is left by Ninja"

configure '-DEXAMPLE_COMMAND="C:\Tools\app.exe"' -DEXAMPLE_PROGRAM=console.exe -DEXAMPLE_STRICT=ON
! build || fail "a STRICT launcher for a console program did not fail the build"
build_said "warning: the program file $consumer/console.exe is a console program"
configure '-DEXAMPLE_COMMAND=Übersicht\app.exe' -DEXAMPLE_CODEPAGE=1252 -DEXAMPLE_STRICT=ON
! build || fail "a STRICT launcher with a warning in code page 1252 did not fail the build"
! grep -qF '\xdc' "$work/build.log" ||
    { cat "$work/build.log"; fail "the check did not read code page 1252"; }
configure '-DEXAMPLE_COMMAND="C:\Tools\app.exe"' -DEXAMPLE_PROGRAM="$prefix/share/launcher/launcher.exe" \
    -DEXAMPLE_STRICT=ON
built "a STRICT launcher with nothing to report failed"
"$tool" verify "$launcher" >/dev/null

# A wrong use stops at configure time, saying what is wrong.
use_build "$work/misuse" "Unix Makefiles"
tab=$(printf '\t')
while IFS=$tab read -r code said; do
    printf '%b\n' "$code" >"$work/misuse.cmake"
    ! try_configure "-DEXAMPLE_MISUSE=$work/misuse.cmake" || fail "$code was accepted"
    configure_said "$said"
done <<TABLE
launcher_stamp_add(t OUTPUT t.exe COMMAND x.exe COMMAND_FILE c.txt)${tab}launcher_stamp_add(t): give COMMAND <text> or COMMAND_FILE <path>, not both
launcher_stamp_add(t OUTPUT t.exe)${tab}launcher_stamp_add(t): COMMAND <text> or COMMAND_FILE <path> is required
launcher_stamp_add(t OUTPUT t.exe COMMAND)${tab}launcher_stamp_add(t): COMMAND needs the command's text
launcher_stamp_add(t OUTPUT t.exe COMMAND x.exe SIGNED)${tab}launcher_stamp_add(t): unknown arguments: SIGNED
launcher_stamp_add(t OUTPUT t.exe COMMAND x.exe STRICT ALLOW_UNQUOTED)${tab}launcher_stamp_add(t): STRICT and ALLOW_UNQUOTED exclude each other
add_custom_target(t)\\nlauncher_stamp_install(t DESTINATION bin)${tab}launcher_stamp_install(t): t is not a target of launcher_stamp_add
launcher_stamp_add(t OUTPUT t.exe COMMAND x.exe)\\nlauncher_stamp_install(t)${tab}launcher_stamp_install(t): DESTINATION <dir> is required
TABLE
echo "$how: fine"
