#!/usr/bin/env python3
"""Fails every file syscall of launcher-stamp's writes, one at a time.

    write-fault-sweep.py LAUNCHER-STAMP LAUNCHER.EXE WORK-DIR

For `set`, `set -o` and `new`, each onto an absent name and onto an existing
launcher, and from files with an ACL and extended attributes, strace first
counts the file syscalls of a clean run, which must make the steps that
EXPECTED lists, in that order (a step that a clean run no longer makes would
never be failed here). Then each
occurrence of each of them is failed once with each errno that fits it
(`-e inject=SYSCALL:error=E:when=N`), and sent SIGKILL and SIGINT
(`:signal=...`). After every run:

- each file is byte for byte as it was or as the clean run made it, with the
  mode, owner, group and extended attributes (the ACL among them) it should
  have; a file that was not to be written is as it was;
- exit status 0 means the target is the new launcher, and any other means it
  is the old one (or absent), but for a failed folder flush, which says that
  the file was replaced;
- no temporary file is left, but after SIGKILL or where the message names it;
- strace marks the failed syscall, so that an error that strace did not make
  cannot pass as one that was handled.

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
    # Not ENOTSUP nor ENODATA where the file is read: a file system that
    # says so has no such attributes, which this file has.
    "flistxattr": ["EIO", "ERANGE", "ENOMEM"],
    "fgetxattr": ["EIO", "ERANGE", "ENOMEM", "EACCES"],
    "fsetxattr": ["EOPNOTSUPP", "ENOSPC", "EDQUOT", "EPERM", "EIO"],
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
# An ACL whose mask (rwx) is wider than the owning group (r-x), and so the
# mode's group bits.
ACL = "u:nobody:rwx,g:daemon:r--"
ACL_MODE = 0o770
ORIGIN = ("user.origin", b"build-7")
CAPABILITY = ("security.capability", bytes.fromhex("0100000200200000000000000000000000000000"))


def scenarios():
    """(name, arguments, files before, the target, its mode after), where a
    file is (mode, owner, ACL, extended attributes)."""
    def file(mode, owner=None, acl=None, attributes=()):
        return (mode, owner, acl, attributes)
    with_rights = file(0o750, acl=ACL, attributes=[ORIGIN])
    return [
        ("set", ["set", "f.exe", COMMAND], {"f.exe": file(FILE_MODE)}, "f.exe", FILE_MODE),
        ("set -o onto nothing", ["set", "f.exe", COMMAND, "-o", "o.exe"],
         {"f.exe": file(FILE_MODE)}, "o.exe", FILE_MODE),
        ("set -o onto a launcher", ["set", "f.exe", COMMAND, "-o", "o.exe"],
         {"f.exe": file(FILE_MODE), "o.exe": file(OUT_MODE)}, "o.exe", OUT_MODE),
        ("new onto nothing", ["new", "o.exe", COMMAND], {}, "o.exe", 0o666 & ~UMASK),
        ("new onto a launcher", ["new", "o.exe", COMMAND], {"o.exe": file(OUT_MODE)}, "o.exe",
         OUT_MODE),
        ("set, an ACL and an attribute", ["set", "f.exe", COMMAND], {"f.exe": with_rights},
         "f.exe", ACL_MODE),
        ("set -o onto nothing, from an ACL and an attribute",
         ["set", "f.exe", COMMAND, "-o", "o.exe"], {"f.exe": with_rights}, "o.exe", ACL_MODE),
    ] + ([
        # Root keeps another's owner and group, and file capabilities with
        # them: fchown is swept too.
        ("set, nobody's file with a capability", ["set", "f.exe", COMMAND],
         {"f.exe": file(FILE_MODE, NOBODY, ACL, [ORIGIN, CAPABILITY])}, "f.exe", 0o771),
    ] if os.geteuid() == 0 else [])


# What every clean run makes, in this order: the temporary file created,
# written, given its rights, flushed, read back and closed, renamed, and its
# folder flushed. A run from a file with an ACL and attributes sets them
# after the write, and one that keeps an owner sets it first.
CREATE = r"openat\(AT_FDCWD, \"[^\"]*launcher-stamp-[0-9a-f]{12}\.tmp\", [^)]*O_EXCL"
EXPECTED = [CREATE, r"write\(", r"fchmod\(", r"fsync\(", r"pread64\(", r"close\(",
            r"rename(at2)?\(", r"openat\(AT_FDCWD, [^)]*O_DIRECTORY", r"fsync\("]
EXPECTED_RIGHTS = [CREATE, r"write\(", r"fsetxattr\([0-9]+, \"system\.posix_acl_access\"",
                   r"fchmod\(", r"fsetxattr\([0-9]+, \"user\.origin\"", r"fsync\("]
EXPECTED_OWNER = [CREATE, r"write\(", r"fchown\(", r"fsetxattr\([0-9]+, \"security\.capability\"",
                  r"fsync\("]


def unmet_step(trace, files):
    """The first step of EXPECTED that the clean run's trace does not make
    in order, or None."""
    with open(trace) as f:
        lines = f.readlines()
    lists = [EXPECTED]
    if any(acl for _, _, acl, _ in files.values()):
        lists.append(EXPECTED_RIGHTS)
    if any(owner is not None for _, owner, _, _ in files.values()):
        lists.append(EXPECTED_OWNER)
    for steps in lists:
        at = 0
        for step in steps:
            while at < len(lines) and not re.match(step, lines[at]):
                at += 1
            if at == len(lines):
                return step
            at += 1
    return None


def prepare(folder, launcher, files):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, (mode, owner, acl, attributes) in files.items():
        path = os.path.join(folder, name)
        shutil.copyfile(launcher, path)
        if owner is not None:
            os.chown(path, owner, owner)
        os.chmod(path, mode)
        if acl:
            subprocess.run(["setfacl", "-m", acl, path], check=True)
        for attribute, value in attributes:
            os.setxattr(path, attribute, value)


def copy_prepared(source, folder):
    """`folder` made a copy of `source`, a folder that prepare() made, with
    no setfacl to run: each file's bytes, then its owner, mode and extended
    attributes (the ACL among them), in that order, since a chown clears
    a file capability and the setuid and setgid bits."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in os.listdir(source):
        original, path = os.path.join(source, name), os.path.join(folder, name)
        status = os.stat(original)
        shutil.copyfile(original, path)
        os.chown(path, status.st_uid, status.st_gid)
        os.chmod(path, status.st_mode & 0o7777)
        for attribute in os.listxattr(original):
            os.setxattr(path, attribute, os.getxattr(original, attribute))


def state(folder):
    """{name: (bytes, mode, owner, group, {attribute: value})} of everything
    in `folder`; the ACL is an attribute, system.posix_acl_access."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        status = os.stat(path)
        attributes = {a: os.getxattr(path, a) for a in os.listxattr(path)}
        with open(path, "rb") as f:
            found[name] = (f.read(), status.st_mode & 0o7777, status.st_uid, status.st_gid,
                           attributes)
    return found


def without_capability(file):
    """`file`'s state as it is once its owner cannot be kept: without
    setuid, setgid and file capabilities."""
    contents, mode, _, _, attributes = file
    return (contents, mode & ~0o6000,
            {a: v for a, v in attributes.items() if a != CAPABILITY[0]})


def run(stamp, folder, arguments, strace_options):
    command = ["strace", "-qq", "-o", folder + ".trace"]
    command += strace_options + ["--", stamp] + arguments
    return subprocess.run(command, cwd=folder, capture_output=True, text=True, errors="replace",
                          timeout=60)


def syscall_counts(trace):
    counts = {}
    with open(trace) as f:
        for line in f:
            match = re.match(r"(\w+)\(", line)
            if match and match.group(1) not in SKIPPED:
                counts[match.group(1)] = counts.get(match.group(1), 0) + 1
    return counts


def failed_by_strace(trace):
    """Whether the trace shows a syscall that strace failed. (A signal leaves
    no such mark, nor any other when the program holds it back while it
    finishes.)"""
    with open(trace) as f:
        return "(INJECTED)" in f.read()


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
    is_new = written == new_file or (written is not None and
                                     without_capability(written) == without_capability(new_file) and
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
    # Every run's umask, set here once: a umask set in each child would
    # make Python fork itself for every run, not spawn.
    os.umask(UMASK)
    stamp = os.path.abspath(stamp)
    os.makedirs(work, exist_ok=True)
    cases = []
    for index, (name, arguments, files, target, mode) in enumerate(scenarios()):
        folder = os.path.join(work, "clean-%d" % index)
        prepare(folder, launcher, files)
        before = state(folder)
        # What each of its cases starts from, copied.
        prepare(os.path.join(work, "prepared-%d" % index), launcher, files)
        result = run(stamp, folder, arguments, ["-e", "trace=%file,%desc"])
        if result.returncode != 0:
            print("%s: the clean run failed: %s" % (name, result.stderr))
            return 1
        new_file = state(folder).get(target)
        with open(launcher, "rb") as f:
            kept = files.get(target)
            owner = kept[1] if kept and kept[1] is not None else os.geteuid()
            # The target keeps its attributes; a new one takes FILE's, or
            # none from new.
            source = before.get(target) or before.get("f.exe")
            attributes = source[4] if source else {}
            if new_file is None or new_file[0] == f.read() or \
                    new_file[1:] != (mode, owner, owner, attributes):
                print("%s: the clean run did not write %s with mode %o, owner and group %d and "
                      "the attributes %s" % (name, target, mode, owner, sorted(attributes)))
                return 1
        step = unmet_step(folder + ".trace", files)
        if step is not None:
            print("%s: the clean run made no step %s where EXPECTED has it" % (name, step))
            return 1
        counts = syscall_counts(folder + ".trace")
        for syscall, count in sorted(counts.items()):
            for when in range(1, count + 1):
                for fault in ["error=%s" % e for e in ERRNOS.get(syscall, ["EIO"])] + \
                        ["signal=%s" % s for s in SIGNALS]:
                    cases.append((index, name, arguments, target, before, new_file,
                                  "%s:%s:when=%d" % (syscall, fault, when), fault))

    def run_case(numbered):
        number, (index, name, arguments, target, before, new_file, inject, fault) = numbered
        folder = os.path.join(work, "case-%d" % number)
        copy_prepared(os.path.join(work, "prepared-%d" % index), folder)
        if state(folder) != before:
            return name, inject, ["the files were not copied as they were prepared"]
        # Only the syscall that is failed is traced (its occurrences are
        # counted alike), and for an error seccomp-bpf stops the program at
        # that one alone: ptrace's stops at every other syscall would cost
        # the sweep most of its time. strace 6.1 injects no signal with
        # seccomp-bpf.
        syscall = inject.split(":")[0]
        options = [] if fault.startswith("signal=") else ["-f", "--seccomp-bpf"]
        result = run(stamp, folder, arguments,
                     options + ["-e", "trace=" + syscall, "-e", "inject=" + inject])
        problems = check((name, fault, inject), result, before, state(folder), new_file, target)
        if not fault.startswith("signal=") and not failed_by_strace(folder + ".trace"):
            problems.append("strace did not fail the syscall")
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
