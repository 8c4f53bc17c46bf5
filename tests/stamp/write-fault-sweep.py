#!/usr/bin/env python3
"""Fails every file syscall of launcher-stamp's writes, one at a time.

    write-fault-sweep.py LAUNCHER-STAMP LAUNCHER.EXE WORK-DIR

For `set`, `set -o` and `new`, each onto an absent name and onto an existing
launcher, strace first counts the file syscalls of a clean run. Then each
occurrence of each of them is failed once with each errno that fits it
(`-e inject=SYSCALL:error=E:when=N`), and sent SIGKILL and SIGINT
(`:signal=...`). After every run:

- each file is byte for byte as it was or as the clean run made it, with the
  mode, owner and group it should have; a file that was not to be written is as it was;
- exit status 0 means the target is the new launcher, and any other means it
  is the old one (or absent), but for a failed folder flush, which says that
  the file was replaced;
- no temporary file is left, but after SIGKILL or where the message names it.

It prints the number of cases run and passed, and the first failures.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

# Errnos that each syscall can really return; any other gets EIO alone.
ERRNOS = {
    "openat": ["ENOENT", "EACCES", "EIO", "EMFILE", "ENOSPC", "EROFS", "EEXIST"],
    "newfstatat": ["EIO", "EACCES", "ENOMEM", "EOVERFLOW"],
    "read": ["EIO", "EINTR"],
    "pread64": ["EIO", "EINTR"],
    "write": ["ENOSPC", "EIO", "EFBIG", "EDQUOT"],
    "fsync": ["EIO", "ENOSPC", "EINVAL"],
    "close": ["EIO", "EINTR"],
    "fchmod": ["EPERM", "EIO"],
    "fchown": ["EPERM"],
    "renameat2": ["EXDEV", "EACCES", "EIO", "EEXIST", "EPERM", "EINVAL"],
    "rename": ["EXDEV", "EACCES", "EIO", "EPERM"],
    "link": ["EEXIST", "EPERM", "EIO"],
    "unlink": ["EIO", "EACCES", "EBUSY"],
    "readlink": ["EIO", "EACCES"],
}
SIGNALS = ["KILL", "INT"]
# Not file syscalls in the sense of this sweep: starting the program and
# mapping memory.
SKIPPED = {"execve", "mmap", "exit_group"}

COMMAND = "C:\\sweep\\new.exe --x"
FILE_MODE, OUT_MODE = 0o751, 0o640
UMASK = 0o022
NOBODY = 65534


def scenarios():
    """(name, arguments, files before with their modes, the target, its mode after)."""
    return [
        ("set", ["set", "f.exe", COMMAND], {"f.exe": FILE_MODE}, "f.exe", FILE_MODE),
        ("set -o onto nothing", ["set", "f.exe", COMMAND, "-o", "o.exe"], {"f.exe": FILE_MODE},
         "o.exe", FILE_MODE),
        ("set -o onto a launcher", ["set", "f.exe", COMMAND, "-o", "o.exe"],
         {"f.exe": FILE_MODE, "o.exe": OUT_MODE}, "o.exe", OUT_MODE),
        ("new onto nothing", ["new", "o.exe", COMMAND], {}, "o.exe", 0o666 & ~UMASK),
        ("new onto a launcher", ["new", "o.exe", COMMAND], {"o.exe": OUT_MODE}, "o.exe", OUT_MODE),
    ] + ([
        # Root keeps another's owner and group: fchown is swept too.
        ("set, nobody's file", ["set", "f.exe", COMMAND], {"f.exe": (FILE_MODE, NOBODY)}, "f.exe",
         FILE_MODE),
    ] if os.geteuid() == 0 else [])


def prepare(folder, launcher, files):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, mode in files.items():
        path = os.path.join(folder, name)
        shutil.copyfile(launcher, path)
        if isinstance(mode, tuple):
            mode, owner = mode
            os.chown(path, owner, owner)
        os.chmod(path, mode)


def state(folder):
    """{name: (bytes, mode, owner, group)} of everything in `folder`."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        status = os.stat(path)
        with open(path, "rb") as f:
            found[name] = (f.read(), status.st_mode & 0o7777, status.st_uid, status.st_gid)
    return found


def run(stamp, folder, arguments, strace_options):
    command = ["strace", "-qq", "-o", folder + ".trace"]
    command += strace_options + ["--", stamp] + arguments
    return subprocess.run(command, cwd=folder, capture_output=True, text=True, errors="replace",
                          preexec_fn=lambda: os.umask(UMASK), timeout=60)


def syscall_counts(trace):
    counts = {}
    with open(trace) as f:
        for line in f:
            match = re.match(r"(\w+)\(", line)
            if match and match.group(1) not in SKIPPED:
                counts[match.group(1)] = counts.get(match.group(1), 0) + 1
    return counts


def check(case, result, before, after, new_file, target):
    """The reasons that the case broke a promise, if any."""
    name, fault, inject = case
    problems = []
    status = result.returncode
    messages = result.stderr
    temporaries = [n for n in after if ".launcher-stamp-" in n]
    left_named = all(t in messages for t in temporaries) and "is left behind" in messages
    if temporaries and fault != "signal=KILL" and not left_named:
        problems.append("temporary file left: %s" % temporaries)
    kept = {n: v for n, v in after.items() if n not in temporaries}
    for file, old in before.items():
        if file != target and kept.get(file) != old:
            problems.append("%s changed, though it is not the target" % file)
    written = kept.get(target)
    # Owner and group that cannot be kept are warned of.
    is_new = written == new_file or (written is not None and written[:2] == new_file[:2] and
                                     "owner and group could not be kept" in messages)
    is_old = written == before.get(target)
    if not (is_new or is_old):
        problems.append("%s is neither old nor new (%s)" %
                        (target, "absent" if written is None else "%d bytes, mode %o" % (len(written[0]), written[1])))
    if status == 0 and not is_new:
        problems.append("exit 0, but %s is not the new launcher" % target)
    # SIGKILL cannot wait for the end of the commit: after the rename, the
    # file is new though the run was killed.
    if status != 0 and is_new and fault != "signal=KILL" and "was replaced, but" not in messages:
        problems.append("exit %d, but %s was changed: %s" % (status, target, messages.strip()))
    if status == 0 and fault.startswith("error=") and inject.startswith("fsync:") and fault != "error=EINVAL":
        problems.append("a failed flush to disk ended with exit 0")
    if status == 1 and messages.count("\n") == 0:
        problems.append("refused without a reason")
    return problems


def main():
    stamp, launcher, work = sys.argv[1:4]
    stamp = os.path.abspath(stamp)
    os.makedirs(work, exist_ok=True)
    cases = []
    for index, (name, arguments, files, target, mode) in enumerate(scenarios()):
        folder = os.path.join(work, "clean-%d" % index)
        prepare(folder, launcher, files)
        before = state(folder)
        result = run(stamp, folder, arguments, ["-e", "trace=%file,%desc"])
        if result.returncode != 0:
            print("%s: the clean run failed: %s" % (name, result.stderr))
            return 1
        new_file = state(folder).get(target)
        with open(launcher, "rb") as f:
            kept = files.get(target)
            owner = kept[1] if isinstance(kept, tuple) else os.geteuid()
            if new_file is None or new_file[0] == f.read() or new_file[1:] != (mode, owner, owner):
                print("%s: the clean run did not write %s with mode %o, owner and group %d" %
                      (name, target, mode, owner))
                return 1
        counts = syscall_counts(folder + ".trace")
        for syscall, count in sorted(counts.items()):
            for when in range(1, count + 1):
                for fault in ["error=%s" % e for e in ERRNOS.get(syscall, ["EIO"])] + \
                        ["signal=%s" % s for s in SIGNALS]:
                    cases.append((index, name, arguments, files, target, before, new_file,
                                  "%s:%s:when=%d" % (syscall, fault, when), fault))

    def run_case(numbered):
        number, (index, name, arguments, files, target, before, new_file, inject, fault) = numbered
        folder = os.path.join(work, "case-%d" % number)
        prepare(folder, launcher, files)
        result = run(stamp, folder, arguments, ["-e", "trace=%file,%desc", "-e", "inject=" + inject])
        problems = check((name, fault, inject), result, before, state(folder), new_file, target)
        if not problems:
            shutil.rmtree(folder)
            os.remove(folder + ".trace")
        return name, inject, problems

    jobs = max(2, len(os.sched_getaffinity(0)))
    failures = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name, inject, problems in pool.map(run_case, enumerate(cases)):
            if problems:
                failures.append("%s, %s: %s" % (name, inject, "; ".join(problems)))
    print("write-fault sweep: %d cases run, %d passed" % (len(cases), len(cases) - len(failures)))
    for failure in failures[:40]:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
