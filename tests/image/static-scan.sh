#!/bin/sh
# A built launcher as a static scanner sees it. pev's pescan must call
# nothing in it suspicious, invalid, unusual, fake, too old or in the
# future; pefile must find the sections .text, .data and .reloc, a link
# time stamp, a valid PE checksum, and nothing odd but the '#' filler of
# the command area, which is there by design.
#
#   static-scan.sh PYTHON3 LAUNCHER
set -eu
python=$1 launcher=$2

command -v pescan >/dev/null || { echo "static-scan: pescan is missing (Debian package pev)" >&2; exit 1; }
report=$(pescan -v "$launcher")
printf '%s\n' "$report"
if flagged=$(printf '%s\n' "$report" | grep -Ei 'suspicious|invalid|unusual|fake|too old|future'); then
    printf 'static-scan: %s: pescan flags:\n%s\n' "$launcher" "$flagged" >&2
    exit 1
fi

"$python" - "$launcher" <<'PYTHON'
import sys

import pefile

path = sys.argv[1]
image = pefile.PE(path)
problems = []
names = [section.Name.rstrip(b"\0").decode("ascii", "replace") for section in image.sections]
if names != [".text", ".data", ".reloc"]:
    problems.append(f"the sections are {names}, not ['.text', '.data', '.reloc']")
if image.FILE_HEADER.TimeDateStamp == 0:
    problems.append("the link time stamp is 0")
if not image.verify_checksum():
    problems.append(f"the PE checksum is {image.OPTIONAL_HEADER.CheckSum:#x}, "
                    f"not {image.generate_checksum():#x}")
for warning in image.get_warnings():
    if not warning.startswith("Byte 0x23 makes up "):
        problems.append(f"pefile warns: {warning}")
for problem in problems:
    print(f"static-scan: {path}: {problem}", file=sys.stderr)
print(f"pefile: sections {' '.join(names)}, time stamp {image.FILE_HEADER.TimeDateStamp}, "
      f"checksum {image.OPTIONAL_HEADER.CheckSum:#x}")
sys.exit(1 if problems else 0)
PYTHON
