#!/usr/bin/env python3
"""Checks launcher-stamp's layering (tools/launcher-stamp/README.md): a
folder includes only headers of its own folder and of the folders below it,
and core/ includes nothing but the standard library, its own headers and
the launcher's area layout (no system header, no OpenSSL, no CLI11).

    check-layers.py TOOL_SOURCE_DIR
"""
import pathlib
import re
import sys

# Each folder, and the folders that it may use besides its own.
MAY_USE = {
    "core": set(),
    "platform": {"core"},
    "replace": {"core", "platform"},
    "commands": {"core", "platform", "replace"},
    "messages": {"core", "platform", "replace", "commands"},
    "cli": {"core", "platform", "replace", "commands", "messages"},
    "dll": {"core", "platform", "replace", "commands", "messages"},
}
# What core/ may include from outside itself.
CORE_OUTSIDE = {"stored_command.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def faults(root):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == root:
            continue
        folder = path.relative_to(root).parts[0]
        if folder not in MAY_USE:
            yield f"{path}: a folder that README.md does not name"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = f"{path}:{number}: {name}"
            used = name.split("/")[0] if "/" in name else None
            if used in MAY_USE:
                if used != folder and used not in MAY_USE[folder]:
                    yield f"{where}: {folder}/ may not use {used}/"
            elif folder == "core":
                # The C++ standard library's headers have no extension.
                if not (kind == "<" and "." not in name) and name not in CORE_OUTSIDE:
                    yield f"{where}: core/ includes no system or library header"


def main():
    found = list(faults(pathlib.Path(sys.argv[1])))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
