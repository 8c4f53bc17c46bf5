#!/usr/bin/env python3
"""Runs the examples of the README and the guides, and checks that each
prints what the page shows.

An example is a ```console block: each line that begins with "$ " is a
command, run with sh in a folder of the page's own (so that one block can
use a file that an earlier one made), with launcher-stamp first on PATH;
the lines after it, up to the next command, are what it must print,
standard output and standard error together, in that order per command.
A command that is to fail shows its status: "$ launcher-stamp ... ; echo $?".

    check-examples.py BIN_DIR PAGE...
"""
import os
import pathlib
import subprocess
import sys
import tempfile


def examples(text):
    """Each console block's commands, with what each must print."""
    blocks, current, inside = [], None, False
    for line in text.splitlines():
        if line.strip() == "```console":
            inside, current = True, []
            blocks.append(current)
        elif inside and line.strip() == "```":
            inside = False
        elif inside:
            if line.startswith("$ "):
                current.append([line[2:], []])
            elif current:
                current[-1][1].append(line)
    return blocks


def main():
    bin_dir, pages = sys.argv[1], sys.argv[2:]
    environment = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8")
    faults = 0
    for page in pages:
        text = pathlib.Path(page).read_text(encoding="utf-8")
        with tempfile.TemporaryDirectory() as folder:
            for block in examples(text):
                for command, expected in block:
                    run = subprocess.run(["sh", "-c", command + " 2>&1"], cwd=folder,
                                         env=environment, capture_output=True)
                    printed = run.stdout.decode("utf-8", "backslashreplace").splitlines()
                    if printed != expected:
                        faults += 1
                        print(f"{page}: $ {command}")
                        print("  the page shows:\n    " + "\n    ".join(expected))
                        print("  it prints:\n    " + "\n    ".join(printed))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
