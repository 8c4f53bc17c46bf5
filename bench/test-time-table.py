#!/usr/bin/env python3
"""The table of bench/test-time.sh, from the logs that it left in OUT_DIR:
each step of `make` and `make test`, then the tests in groups, with the
sum of their times and the longest of them."""
import re
import sys
from collections import defaultdict
from pathlib import Path

out = Path(sys.argv[1])
VERSIONS = {"nt40", "win98", "winxp", "win7", "win10", "win11"}


def step_name(text):
    """The step that a line of make's output begins, if it begins one."""
    patterns = [
        (r"^cmake -S \. -B \S*/build/(\w+)", "configure {}"),
        (r"^cmake --build \S*/build/(\w+) -j \S+ --target (.*)", "build {} ({})"),
        (r"^cmake --build \S*/build/(\w+)", "build {}"),
        (r"^SIGN_CERT=", "make-dist.sh"),
        (r"^cd \S*/build/(\w+) && ", "ctest {}"),
        # make test's own lines: the sanitizer build starts, make dist
        # packs, the native tests run (ctest's first line) with the
        # sanitizer build and its tests beside them, then the tail of the
        # sanitizer's log.
        (r"^the sanitizer build and its tests run meanwhile", "(the sanitizer build starts)"),
        (r"^Test project \S*/build/native$", "the tests"),
        (r"^the sanitizer build and its tests:$", "(the sanitizer's log)"),
        (r"^Built, in", "(summary)"),
    ]
    for pattern, name in patterns:
        match = re.match(pattern, text)
        if match:
            return name.format(*match.groups())
    return None


def make_steps(log):
    lines = log.read_text(errors="replace").splitlines()
    start = float(lines[0].split(" ", 2)[1])  # the date printed first
    steps, current, begun = [], "(packages)", start
    resources = {}
    for line in lines[1:]:
        stamp, _, text = line.partition(" ")
        name = step_name(text)
        if name:
            steps.append((current, float(stamp) - begun))
            current, begun = name, float(stamp)
        match = re.match(r"\s+(Elapsed \(wall clock\) time|User time|System time|Percent of CPU).*: (.*)", text)
        if match:
            resources[match.group(1)] = match.group(2)
        match = re.match(r"busy ([\d.]+)$", text)
        if match:
            resources["busy"] = match.group(1)
        last = float(stamp)
    steps.append((current, last - begun))
    return steps, last - start, resources


def test_times(log):
    times, name = {}, None
    for line in log.read_text(errors="replace").splitlines():
        match = re.match(r"\d+/\d+ Testing: (\S+)", line)
        if match:
            name = match.group(1)
        match = re.match(r"Test time =\s+([\d.]+) sec", line)
        if match and name:
            times[name] = float(match.group(1))
    return times


def group_of(test, tree):
    parts = test.split(".")
    if tree == "sanitize":
        return "sanitize: " + parts[0]
    if parts[0] == "wine":
        rest = parts[1:]
        build = "gcc"
        if rest[0] == "clang":
            build, rest = "clang", rest[1:]
        prefix = rest[0] if rest[0] in VERSIONS | {"nsis", "msi", "default"} else "default"
        if rest[-1] in ("prepare_prefix", "stop") and len(rest) == 2:
            return "wine: " + rest[-1] + " (each prefix)"
        if prefix in VERSIONS:
            return "wine: nt40..win11 (gcc and clang)"
        if prefix == "default":
            if "RandomLines" in test:
                return "wine: RandomLines (" + build + ")"
            return "wine: default prefix (" + build + ")"
        return "wine: " + prefix
    if test in ("stamp.write_fault_sweep", "release.reproducible", "release.signed", "release.lintian"):
        return test
    return parts[0]


print("| step | seconds |")
print("| --- | ---: |")
for target in ("all", "test"):
    if not (out / f"make-{target}.log").exists():
        continue
    steps, total, resources = make_steps(out / f"make-{target}.log")
    for name, seconds in steps:
        if seconds >= 0.5:
            print(f"| make {target}: {name} | {seconds:.0f} |")
    cpu = ""
    if "User time" in resources:
        cpu = " (user {User time} s, system {System time} s, {Percent of CPU} of a core)".format(**resources)
    if "busy" in resources:
        cpu += f" (the cores busy {resources['busy']} s)"
    print(f"| **make {target}** | **{total:.0f}**{cpu} |")
print()
reference = out / "speed-reference.txt"
if reference.exists():
    print("The fixed compile (speed-reference.cpp): " + "; ".join(reference.read_text().splitlines()))
    print()
print("| tests | count | sum of their times (s) | longest (s) |")
print("| --- | ---: | ---: | --- |")
for tree in ("native", "sanitize"):
    groups = defaultdict(list)
    for test, seconds in test_times(out / f"{tree}-LastTest.log").items():
        groups[group_of(test, tree)].append((seconds, test))
    for group, tests in sorted(groups.items(), key=lambda item: -sum(s for s, _ in item[1])):
        longest = max(tests)
        print(f"| {group} | {len(tests)} | {sum(s for s, _ in tests):.1f} | {longest[0]:.1f} {longest[1]} |")
    everything = [s for tests in groups.values() for s, _ in tests]
    print(f"| **all of {tree}** | {len(everything)} | **{sum(everything):.1f}** | |")
