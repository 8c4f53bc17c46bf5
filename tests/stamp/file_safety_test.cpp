// What launcher-stamp does at the edges of files: symbolic and hard links,
// a name that appears while it writes, names that are empty or hold control
// bytes, what is not a regular file, files too large to be launchers,
// owner and group, interrupts at the commit point, and reads that fail.
// Faults come from strace's injection and from fault_shim.cpp.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <set>

#include "independent_pe.h"
#include "stamp_fixture.h"

namespace {

// The text is ten bytes long, the count that the verify test expects in "uses 10 of 1,050 bytes".
// It holds no single quote, so the tests that go through /bin/sh can put it between single quotes,
// where the shell also leaves the backslash alone.
const std::string new_command = R"(C:\new.exe)";

// Adds to LauncherStamp the ways of running the tool that these tests need: under strace to make
// system calls fail, and under a time limit for files whose opening or reading might never end.
class FileSafety : public LauncherStamp {
protected:
    // launcher-stamp under strace, with `strace_options`.
    ProgramRun traced(const std::vector<std::string>& strace_options,
                      const std::vector<std::string>& arguments)
    {
        // strace writes its trace to standard error unless told otherwise, and the tests compare
        // standard error to the byte. Sending the trace to /dev/null and silencing strace's own
        // notices with -qq leaves the tool's messages alone there.
        std::vector<std::string> argv{"strace", "-qq", "-o", "/dev/null"};
        // The options must come before the tool's path: strace takes its first operand as the
        // program to run and hands what follows to that program.
        argv.insert(argv.end(), strace_options.begin(), strace_options.end());
        argv.push_back(LAUNCHER_STAMP);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_program(argv, folder, under_ptrace);
    }

    // LeakSanitizer, in the sanitizer build, cannot work under ptrace.
    const std::map<std::string, std::string> under_ptrace{{"ASAN_OPTIONS", "detect_leaks=0"}};

    // launcher-stamp with a time limit, so that a run that hangs fails.
    ProgramRun bounded(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment = {})
    {
        // timeout ends the tool after 20 seconds and then exits with 124, so a hang shows up as a
        // wrong exit status instead of blocking the whole test run.
        std::vector<std::string> argv{"timeout", "20", LAUNCHER_STAMP};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_program(argv, folder, environment);
    }

    // The name may hold folders, which are made as needed. It must be new in the folder, because
    // fs::copy_file throws when the destination exists.
    fs::path copy_of_launcher(const std::string& name)
    {
        fs::path copy = folder / name;
        fs::create_directories(copy.parent_path());
        fs::copy_file(launcher, copy);
        return copy;
    }

    std::string p(const fs::path& path) { return path.string(); }
};

// stat() follows symbolic links, so for a link this is the mode of its target. The mask drops the
// file type and keeps the permission bits with setuid, setgid and sticky.
mode_t mode_of(const fs::path& path)
{
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The file behind a link is what gets written, while the link itself stays a link with the same
// text. A link that leads nowhere is refused, and its target is not created.
TEST_F(FileSafety, SymbolicLinksAreFollowedAndKept)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // LINK stands for the link's path
        bool link_target_exists;
        int exit_status;
        std::string errors;  // after "launcher-stamp: LINK: "
    };
    for (const Case& c : {
             Case{"set", {"set", "LINK", new_command}, true, 0, ""},
             Case{"set -o", {"set", "LAUNCHER", new_command, "-o", "LINK"}, true, 0, ""},
             Case{"new", {"new", "LINK", new_command}, true, 0, ""},
             Case{"new through a dangling link",
                  {"new", "LINK", new_command},
                  false,
                  1,
                  "is a symbolic link that cannot be followed: No such file or directory\n"},
         }) {
        SCOPED_TRACE(c.name);
        // Each case starts without the target and the link of the case before. Both calls accept a
        // name that is absent, and fs::remove takes away the link, not what it points to.
        fs::remove_all(folder / "real");
        fs::remove(folder / "link.exe");
        fs::path real = folder / "real/t.exe";
        // The folder is made for the dangling link too, so there only the last part of the target
        // is missing, and the search for temporary files below has a folder to look in.
        fs::create_directories(real.parent_path());
        if (c.link_target_exists) fs::copy_file(launcher, real);
        // The target is relative, so it is resolved from the link's own folder and not from the
        // folder in which the tool runs.
        fs::create_symlink("real/t.exe", folder / "link.exe");
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments) {
            if (argument == "LINK") argument = p(folder / "link.exe");
            if (argument == "LAUNCHER") argument = p(launcher);
        }

        ProgramRun run = bounded(arguments);
        EXPECT_EQ(run.exit_status, c.exit_status) << run.errors;
        EXPECT_TRUE(fs::is_symlink(folder / "link.exe"));
        // This compares the text stored in the link, so a link that was made anew with an absolute
        // path would fail here even though it led to the same file.
        EXPECT_EQ(fs::read_symlink(folder / "link.exe"), "real/t.exe");
        if (c.exit_status == 0) {
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(shown(real), new_command);
            EXPECT_EQ(mode_of(real), mode_of(launcher));
        } else {
            EXPECT_EQ(run.errors, "launcher-stamp: " + p(folder / "link.exe") + ": " + c.errors);
            EXPECT_FALSE(fs::exists(real));
        }
        // For "set -o" the launcher is the input, so this also shows that writing through the link
        // left the source alone.
        EXPECT_EQ(read_bytes(launcher), original);
        // The link and its target lie in different folders, and a temporary file could be left in
        // either, so both are searched.
        expect_no_temporary_file(real.parent_path());
        expect_no_temporary_file();
    }
}

TEST_F(FileSafety, HardLinksAreSplitWithAWarning)
{
    // One and two other links cover the singular and the plural of the warning. The count is part
    // of the file names, since the files of the first pass are still there in the second.
    for (int others : {1, 2}) {
        SCOPED_TRACE(others);
        fs::path file = copy_of_launcher("linked-" + std::to_string(others) + ".exe");
        std::vector<fs::path> links;
        for (int i = 0; i < others; ++i) {
            links.push_back(folder /
                            ("other-" + std::to_string(others) + "-" + std::to_string(i) + ".exe"));
            fs::create_hard_link(file, links.back());
        }
        ProgramRun run = stamp({"set", p(file), new_command});
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.errors,
                  "launcher-stamp: " + p(file) + ": warning: " +
                      (others == 1 ? "1 other hard link keeps" : "2 other hard links keep") +
                      " the old launcher; this name now has a file of its own\n");
        EXPECT_EQ(shown(file), new_command);
        // The other names still show the old bytes, which holds only if the new launcher became a
        // file of its own: writing into the shared file would have changed it under all its names.
        for (const fs::path& link : links) EXPECT_EQ(read_bytes(link), original);
    }
}

// fault_shim.cpp creates OUT after launcher-stamp has found it absent and
// before the rename.
TEST_F(FileSafety, WhatAppearsAfterTheCheckIsNotReplaced)
{
    fs::path out = folder / "out.exe";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"new", p(out), new_command},
          std::vector<std::string>{"set", p(launcher), new_command, "-o", p(out)}}) {
        SCOPED_TRACE(arguments[0]);
        // The first pass leaves the shim's file behind. If it stayed, the tool would find OUT at
        // its first check, and the case of a name that appears later would not be tested.
        fs::remove(out);
        // The shim makes its file once per process, and each pass starts a new process, so both
        // commands meet the fault.
        ProgramRun run =
            stamp(arguments, {{"LD_PRELOAD", FAULT_SHIM}, {"SHIM_APPEAR_ON_FSYNC", p(out)}});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, "launcher-stamp: " + p(out) +
                                  ": appeared while launcher-stamp was writing it, so it is not "
                                  "replaced; the file is unchanged\n");
        // These are the nine bytes that the shim writes. Finding them whole shows that the rename
        // did not take the place of the file that had appeared.
        EXPECT_EQ(read_bytes(out), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'}));
        EXPECT_EQ(read_bytes(launcher), original);
        expect_no_temporary_file();
    }
}

TEST_F(FileSafety, EmptyNamesAreUsageErrors)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string first_line;
    };
    // The message names the argument as the usage does, so the same empty string is OUT for "new",
    // FILE for "set", "show" and "verify", and the option's own name for the last two.
    for (const Case& c : {
             Case{{"new", "", new_command}, "launcher-stamp: OUT is empty; give a file name"},
             Case{{"set", "", new_command}, "launcher-stamp: FILE is empty; give a file name"},
             Case{{"show", ""}, "launcher-stamp: FILE is empty; give a file name"},
             Case{{"verify", ""}, "launcher-stamp: FILE is empty; give a file name"},
             Case{{"set", "LAUNCHER", new_command, "-o", ""},
                  "launcher-stamp: -o OUT is empty; give a file name"},
             Case{{"set", "LAUNCHER", "--command-file", ""},
                  "launcher-stamp: --command-file PATH is empty; give a file name"},
         }) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument == "LAUNCHER") argument = p(launcher);
        SCOPED_TRACE(c.first_line);
        ProgramRun run = stamp(arguments);
        // Usage errors exit with 2, unlike the refusals in the other tests, which exit with 1.
        EXPECT_EQ(run.exit_status, 2);
        // Only the first line is compared, so this test does not fix what may follow it. at()
        // throws, and so fails the test, if there is no line at all.
        EXPECT_EQ(lines_of(run.errors).at(0), c.first_line);
        EXPECT_EQ(read_bytes(launcher), original);
    }
    // The launcher is the one entry that may be in the folder after all the runs. A file made
    // under some odd name for an empty one would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(FileSafety, WhatIsNotARegularFileIsRefusedAtOnce)
{
    // Opening a FIFO to read it blocks until someone opens it to write, and nobody does here.
    // /dev/zero, used below, can be opened but never comes to an end. This is why the runs are
    // bounded.
    fs::path fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string name, reason;  // the message's
    };
    const std::string fifo_name = p(fifo);
    // A fault in the command file is reported under the launcher's name, with the command file's
    // name inside the reason; a fault in FILE or OUT is reported under its own name. The words
    // about not replacing appear where the file is the output.
    for (const Case& c : {
             Case{{"show", fifo_name}, fifo_name, "is a FIFO, not a regular file"},
             Case{{"verify", fifo_name}, fifo_name, "is a FIFO, not a regular file"},
             Case{{"set", fifo_name, new_command}, fifo_name, "is a FIFO, not a regular file"},
             Case{{"new", fifo_name, new_command},
                  fifo_name,
                  "is a FIFO, not a regular file, so it is not replaced"},
             Case{{"set", p(launcher), new_command, "-o", fifo_name},
                  fifo_name,
                  "is a FIFO, not a regular file, so it is not replaced"},
             Case{{"set", p(launcher), "--command-file", fifo_name},
                  p(launcher),
                  fifo_name + ": is a FIFO, not a regular file"},
             Case{{"show", "/dev/zero"}, "/dev/zero", "is a character device, not a regular file"},
             Case{
                 {"verify", "/dev/zero"}, "/dev/zero", "is a character device, not a regular file"},
             Case{{"new", "/dev/zero", new_command},
                  "/dev/zero",
                  "is a character device, not a regular file, so it is not replaced"},
             Case{{"set", p(launcher), "--command-file", "/dev/zero"},
                  p(launcher),
                  "/dev/zero: is a character device, not a regular file"},
             Case{{"show", p(folder)}, p(folder), "is a folder, not a regular file"},
         }) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        ProgramRun run = bounded(c.arguments);
        EXPECT_EQ(run.exit_status, 1) << "(124: it hung)";
        EXPECT_EQ(run.errors, "launcher-stamp: " + c.name + ": " + c.reason + "\n");
        // Several cases name the FIFO as the file to write, so its type is checked after each run:
        // a rename over it would have left a regular file.
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
        EXPECT_EQ(read_bytes(launcher), original);
    }
    expect_no_temporary_file();
}

TEST_F(FileSafety, FilesTooLargeAreRefusedBeforeTheyAreRead)
{
    fs::path sparse = folder / "sparse.exe";
    write_bytes(sparse, {});
    // The file takes 4 GiB in length but hardly any space on a file system with sparse files. The
    // length is 2 to the 32nd, so a size cut to 32 bits would look like 0. The cast matters, as 4
    // << 30 does not fit in an int.
    fs::resize_file(sparse, uint64_t(4) << 30);
    fs::path long_command = folder / "long.txt";
    write_text(long_command, "C:\\" + std::string(independent::capacity, 'a'));  // 1,053 bytes
    fs::path longest_command = folder / "longest.txt";
    write_text(longest_command,
               "C:\\" + std::string(independent::capacity - 3, 'a') + "\r\n");  // 1,052 bytes

    const std::string too_large =
        "is 4294967296 bytes, too large for a launcher (at most "
        "1,048,576 bytes are read)";
    const std::string command_too_large =
        " bytes, too large for a command file: a command is at most 1,050 bytes, and a newline";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the whole line
    };
    // The two openings follow who is named first: the sparse file when it is FILE or OUT, the
    // launcher when the fault lies in its command file.
    std::string to = "launcher-stamp: " + p(sparse) + ": ";
    std::string from = "launcher-stamp: " + p(launcher) + ": ";
    for (const Case& c : {
             Case{{"show", p(sparse)}, to + too_large},
             Case{{"verify", p(sparse)}, to + too_large},
             Case{{"set", p(sparse), new_command}, to + too_large},
             Case{{"new", p(sparse), new_command}, to + too_large + ", so it is not replaced"},
             Case{{"set", p(launcher), "--command-file", p(sparse)},
                  from + p(sparse) + ": is 4294967296" + command_too_large},
             Case{{"set", p(launcher), "--command-file", p(long_command)},
                  from + p(long_command) + ": is 1053" + command_too_large},
         }) {
        SCOPED_TRACE(c.message);
        ProgramRun run = bounded(c.arguments);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, c.message + "\n");
        EXPECT_EQ(fs::file_size(sparse), uint64_t(4) << 30);
        EXPECT_EQ(read_bytes(launcher), original);
    }
    // This run succeeds and changes the launcher, so it comes after the loop, in which every case
    // expects the launcher's original bytes.
    ProgramRun longest = stamp({"set", p(launcher), "--command-file", p(longest_command)});
    EXPECT_EQ(longest.exit_status, 0) << longest.errors;
    // The newline is not part of the command: 3 + 1,047 bytes come back out of the file's 1,052.
    EXPECT_EQ(shown(launcher), "C:\\" + std::string(1047, 'a'));
}

TEST_F(FileSafety, OwnerAndGroupAreKeptOrSetuidIsDropped)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) GTEST_SKIP() << "no user nobody, group nogroup";
    const uid_t other_user = nobody->pw_uid;
    const gid_t other_group = nogroup->gr_gid;
    // nobody must reach the files and the tool wherever the build lies (a
    // build under /root is out of its reach), so both are copied to a folder
    // of the test's own in the temporary folder.
    fs::path shared =
        fs::temp_directory_path() / ("launcher-stamp-owners-" + std::to_string(getpid()));
    // A folder with this name can only be left from an earlier process with the same number.
    // Removing it keeps old files and permissions out of the test.
    fs::remove_all(shared);
    fs::create_directories(shared);
    // The umask narrows what create_directories makes, so the mode is set explicitly. The case run
    // by nobody needs to write in this folder, because the tool makes its temporary file there and
    // renames it.
    fs::permissions(shared, fs::perms(0777));
    fs::path tool = shared / "launcher-stamp";
    fs::copy_file(LAUNCHER_STAMP, tool);
    fs::permissions(tool, fs::perms(0755));

    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool to_copy;        // set -o onto a new OUT; else set in place
        const char* runner;  // "nobody", who cannot give the file back; "strace", whose fchown
                             // fails; else the tool alone, as root
        uid_t owner_after;
        gid_t group_after;
        mode_t mode_after;
        std::string warning;
    };
    const std::string lost_setuid =
        "its owner and group could not be kept (Operation not permitted), so it lost its setuid "
        "and setgid bits";
    // In place, the file gets its owner and group back, and its mode stays whole. A copy belongs
    // to whoever runs the tool, so 04751 becomes 0751 without a warning: the setuid bit would
    // otherwise lend root's rights instead of nobody's. Where giving the file back fails, the same
    // bits go, this time with a warning.
    for (const Case& c : {
             Case{"setuid nobody, in place", other_user, other_group, 04751, false, "", other_user,
                  other_group, 04751, ""},
             Case{"group nogroup, in place", 0, other_group, 0664, false, "", 0, other_group, 0664,
                  ""},
             Case{"setuid nobody, copied", other_user, other_group, 04751, true, "", 0, 0, 0751,
                  ""},
             Case{"setuid root, in place by nobody", 0, 0, 04755, false, "nobody", other_user,
                  other_group, 0755, lost_setuid},
             Case{"setuid nobody, in place, fchown fails", other_user, other_group, 04751, false,
                  "strace", 0, 0, 0751, lost_setuid},
         }) {
        SCOPED_TRACE(c.name);
        fs::path file = shared / "owned.exe", out = shared / "copy.exe";
        fs::remove(file);
        fs::remove(out);
        fs::copy_file(launcher, file);
        // The owner is set before the mode because Linux clears the setuid and setgid bits of an
        // executable when its owner changes, even for root. In the other order the setuid cases
        // would start without the bit they test.
        ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        std::vector<std::string> argv;
        // The runner is a plain char pointer, so it is compared through std::string, by its text
        // and not by its address. Clearing the groups takes root's supplementary groups away,
        // which a change of user and group alone would leave.
        if (c.runner == std::string("nobody"))
            argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        // The injected error replaces the call, so fchown fails for root too, who would otherwise
        // be allowed to give the file away.
        if (c.runner == std::string("strace"))
            argv = {"strace", "-qq", "-o", "/dev/null", "-e", "inject=fchown:error=EPERM"};
        argv.insert(argv.end(), {tool.string(), "set", p(file), new_command});
        if (c.to_copy) argv.insert(argv.end(), {"-o", p(out)});
        ProgramRun run = run_program(argv, shared, under_ptrace);
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.errors, c.warning.empty() ? ""
                                                : "launcher-stamp: " + p(file) +
                                                      ": warning: " + c.warning + "\n");
        struct stat status;
        ASSERT_EQ(stat((c.to_copy ? out : file).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, c.owner_after);
        EXPECT_EQ(status.st_gid, c.group_after);
        EXPECT_EQ(status.st_mode & 07777, c.mode_after);
        EXPECT_EQ(shown(c.to_copy ? out : file), new_command);
    }
    fs::remove_all(shared);
}

// The ACL as getfacl shows it, without the name, owner and group.
std::string acl_of(const fs::path& file, const fs::path& scratch)
{
    // Without --absolute-names getfacl strips the leading slash and says so on standard error.
    // Leaving out the header makes the texts of two files comparable even when their names or
    // owners differ.
    ProgramRun run =
        run_program({"getfacl", "--omit-header", "--absolute-names", file.string()}, scratch);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    return run.output;
}

// Every extended attribute as getfattr shows it, one a line, without the
// name.
std::set<std::string> attributes_of(const fs::path& file, const fs::path& scratch)
{
    // By default getfattr shows only the attributes in the user namespace. The pattern "-" matches
    // them all, so the file capability in the security namespace is listed too.
    ProgramRun run =
        run_program({"getfattr", "-d", "-m", "-", "--absolute-names", file.string()}, scratch);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    // A set makes the comparison independent of the order in which the file system lists the
    // attributes, and lets the test count or erase a single one by its whole line.
    std::set<std::string> lines;
    for (const std::string& line : lines_of(run.output))
        if (!line.empty() && !line.starts_with("# file: ")) lines.insert(line);
    return lines;
}

// A file of mode 0750 whose ACL lets nobody write it and daemon's group
// read it (so that the mask, rwx, is wider than the owning group's r-x),
// with an attribute of a user's and a file capability. What cannot be
// copied fails the run; strace's injection makes a file system without
// ACLs (EOPNOTSUPP) and a full quota.
TEST_F(FileSafety, AclsAndExtendedAttributesAreKept)
{
    if (geteuid() != 0) GTEST_SKIP() << "file capabilities and other owners need root";
    // The prefix 0s marks a base64 value, both in what getfattr prints and in what setfattr reads,
    // so this one text serves to set the capability and to look for it afterwards.
    const std::string capability = "security.capability=0sAQAAAgAgAAAAAAAAAAAAAAAAAAA=";
    struct Case {
        const char* name;
        bool nobodys;        // FILE belongs to nobody:nogroup
        bool capable;        // FILE has a file capability
        bool to_copy;        // set -o onto a new OUT; else set in place
        const char* inject;  // strace's, or ""
        bool capable_after;
        std::string
            message;  // after "launcher-stamp: FILE: "; a run that fails leaves FILE as it was
    };
    // The capability survives when the owner does: in place with the owner kept, or copied by root
    // from a file of root's own. It is dropped from a copy of nobody's file and when fchown fails.
    // In the last two cases "when" picks which fsetxattr call fails: the first sets the access
    // control list, the second user.origin.
    for (const Case& c : {
             Case{"in place", false, true, false, "", true, ""},
             Case{"in place, nobody's", true, true, false, "", true, ""},
             Case{"copied", false, true, true, "", true, ""},
             Case{"copied from nobody's", true, true, true, "", false, ""},
             Case{"in place, owner not kept", true, true, false, "fchown:error=EPERM", false,
                  "warning: its owner and group could not be kept (Operation not permitted), so "
                  "it lost its file capabilities"},
             Case{"no ACL where it is written", false, false, false,
                  "fsetxattr:error=EOPNOTSUPP:when=1", false,
                  "cannot copy its access control list: Operation not supported; the file is "
                  "unchanged"},
             Case{"no room for the attribute", false, false, false, "fsetxattr:error=EDQUOT:when=2",
                  false,
                  "cannot copy its extended attribute user.origin: Disk quota exceeded; the file "
                  "is unchanged"},
         }) {
        SCOPED_TRACE(c.name);
        fs::path file = folder / "rights.exe", out = folder / "copy.exe";
        fs::remove(file);
        fs::remove(out);
        fs::copy_file(launcher, file);
        // The owner is changed before anything else is set up, because on Linux a change of owner
        // removes a file's capability.
        if (c.nobodys) {
            ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        }
        // The mode comes before the access control list, since a later chmod would set the mask.
        // From 0750 the owning group has r-x; setfacl then works out the mask as the union of r-x,
        // rwx and r--, which is rwx, and so the mode reads 0770.
        ASSERT_EQ(chmod(file.c_str(), 0750), 0);
        std::vector<std::vector<std::string>> setup{
            {"setfacl", "-m", "u:nobody:rwx,g:daemon:r--", p(file)},
            {"setfattr", "-n", "user.origin", "-v", "build-7", p(file)}};
        if (c.capable)
            setup.push_back({"setfattr", "-n", "security.capability", "-v",
                             capability.substr(capability.find('=') + 1), p(file)});
        for (const std::vector<std::string>& command : setup)
            ASSERT_EQ(run_program(command, folder).exit_status, 0) << command[0];
        const mode_t mode = mode_of(file);  // 0770: the group bits are the mask
        const std::string acl = acl_of(file, folder);
        // These two checks guard the setup. The mask and the owning group must differ, or a copy
        // made from the mode bits alone, which would give the group rwx, could pass for a copy of
        // the list.
        ASSERT_NE(acl.find("group::r-x\n"), std::string::npos) << acl;
        ASSERT_NE(acl.find("mask::rwx\n"), std::string::npos) << acl;
        const std::set<std::string> attributes = attributes_of(file, folder);
        ASSERT_EQ(attributes.count(capability), c.capable ? 1u : 0u);

        std::vector<std::string> argv{LAUNCHER_STAMP, "set", p(file), new_command};
        if (c.to_copy) argv.insert(argv.end(), {"-o", p(out)});
        // strace goes in front last, when the tool's own arguments are complete, so everything
        // already in argv becomes the command that it runs.
        if (*c.inject != '\0')
            argv.insert(argv.begin(), {"strace", "-qq", "-o", "/dev/null", "-e",
                                       std::string("inject=") + c.inject});
        ProgramRun run = run_program(argv, folder, under_ptrace);
        // A message that begins with "cannot" is an error and exits with 1; one that begins with
        // "warning" comes with a launcher that was written and exit status 0.
        const bool fails = c.message.starts_with("cannot");
        EXPECT_EQ(run.exit_status, fails ? 1 : 0) << run.errors;
        EXPECT_EQ(run.errors,
                  c.message.empty() ? "" : "launcher-stamp: " + p(file) + ": " + c.message + "\n");

        fs::path written = c.to_copy ? out : file;
        // The expected set starts from what FILE had and loses at most the capability. After a
        // failed run it is the full set again, as FILE must be as it was; no failing case uses -o,
        // so "written" is FILE there.
        std::set<std::string> attributes_after = attributes;
        if (!c.capable_after) attributes_after.erase(capability);
        if (fails) {
            EXPECT_EQ(read_bytes(file), original);
            attributes_after = attributes;
        } else {
            EXPECT_EQ(shown(written), new_command);
        }
        EXPECT_EQ(mode_of(written), mode);
        EXPECT_EQ(acl_of(written, folder), acl);
        EXPECT_EQ(attributes_of(written, folder), attributes_after);
        expect_no_temporary_file();
    }
}

// strace sends the signal when the syscall named ends.
TEST_F(FileSafety, InterruptsAtTheCommitPointLetTheRunReportIt)
{
    struct Case {
        const char* name;
        std::string inject;
        bool hangup_ignored;  // inherited, as under nohup
        bool changed;         // and exit 0; else ended by the signal
    };
    for (const Case& c : {
             // The count in "when" picks the call: the first fsync comes before the rename, the
             // second flushes the folder after it. The cases at fchmod strike earlier, while the
             // name still leads to the old launcher.
             Case{"SIGINT at the rename", "rename:signal=INT:when=1", false, true},
             Case{"SIGTERM at the folder flush", "fsync:signal=TERM:when=2", false, true},
             Case{"SIGINT while writing", "fchmod:signal=INT:when=1", false, false},
             Case{"SIGHUP while writing", "fchmod:signal=HUP:when=1", false, false},
             Case{"SIGHUP while writing, ignored", "fchmod:signal=HUP:when=1", true, true},
         }) {
        SCOPED_TRACE(c.name);
        // A case that succeeds leaves a changed launcher, so each one starts from the built file
        // again. The old one is removed first because fs::copy_file does not overwrite.
        fs::remove(launcher);
        fs::copy_file(BUILT_LAUNCHER, launcher);
        // The shell gets the paths as $0 and $1, so it does not parse their characters. With exec,
        // strace takes the shell's place and ends by the signal that ended the tool; a shell left
        // waiting would turn SIGINT into the ordinary exit status 130.
        std::string line = "exec strace -qq -o /dev/null -e inject=" + c.inject +
                           " \"$0\" set \"$1\" '" + new_command + "'";
        // An ignored signal stays ignored across exec, so the tool starts with SIGHUP ignored. The
        // trap must come first, since nothing after exec would run.
        if (c.hangup_ignored) line = "trap '' HUP; " + line;
        ProgramRun run =
            run_program({"/bin/sh", "-c", line, LAUNCHER_STAMP, p(launcher)}, folder, under_ptrace);
        if (c.changed) {
            EXPECT_EQ(run.exit_status, 0) << run.errors;
            EXPECT_EQ(shown(launcher), new_command);
        } else {
            // The fixture gives -1 for a run that a signal ended, so this tells such an end from a
            // run that caught the signal and exited by itself.
            EXPECT_EQ(run.exit_status, -1) << "not ended by the signal";
            EXPECT_EQ(read_bytes(launcher), original);
        }
        expect_no_temporary_file();
    }
}

TEST_F(FileSafety, ControlBytesInNamesAreShownEscaped)
{
    struct Case {
        std::string name, shown;
    };
    // A raw newline could pass for a second message, and ESC starts a terminal's colour codes. The
    // bytes c2 9b are valid UTF-8 for a control character, so they are escaped although they
    // decode; ff is never valid in UTF-8. The bytes c3 bc decode to a printable letter and are
    // left alone.
    for (const Case& c : {
             Case{"a\nlauncher-stamp: b.exe", "a\\x0alauncher-stamp: b.exe"},
             Case{"x\x1b[31m.exe", "x\\x1b[31m.exe"}, Case{"del\x7f.exe", "del\\x7f.exe"},
             Case{"csi\xc2\x9b.exe", "csi\\xc2\\x9b.exe"}, Case{"bad\xff.exe", "bad\\xff.exe"},
             Case{"\xc3\xbc.exe", "\xc3\xbc.exe"},  // ü stays as it is
         }) {
        SCOPED_TRACE(c.shown);
        // The file really gets the raw name, since verify finds it under the same bytes: the
        // escaping is for display only.
        ProgramRun made = stamp({"new", c.name, new_command});
        EXPECT_EQ(made.exit_status, 0) << made.errors;
        ProgramRun verified = stamp({"verify", c.name});
        EXPECT_EQ(
            verified.output,
            c.shown +
                ": genuine launcher, gcc build, unsigned; its command uses 10 of 1,050 bytes; "
                "it starts: C:\\new.exe\n");
        // The added suffix makes a name that does not exist, so the escaping is checked in an
        // error message as well as in verify's ordinary output.
        ProgramRun missing = stamp({"show", c.name + ".none"});
        EXPECT_EQ(missing.errors,
                  "launcher-stamp: " + c.shown + ".none: cannot open: No such file or directory\n");
    }
}

// A name that cannot be read is not taken for absent, nor called "not a
// launcher".
TEST_F(FileSafety, ReadsThatFailAreNotTakenForAbsence)
{
    fs::path notes = folder / "notes.txt";
    write_text(notes, "my notes\n");
    const Bytes notes_bytes = read_bytes(notes);
    struct Case {
        const char* name;
        std::vector<std::string> strace_options;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string start = "launcher-stamp: " + p(notes) + ": ";
    // With -P strace looks only at calls that concern notes.txt, so "when=1" means the first such
    // call on that file, not the first in the process, which would be spent on loading libraries.
    // The calls have their kernel names, such as pread64 for pread().
    for (const Case& c : {
             Case{"open fails, new",
                  {"-P", p(notes), "-e", "inject=openat:error=EACCES:when=1"},
                  {"new", p(notes), new_command},
                  start + "cannot open: Permission denied, so it is not replaced"},
             Case{"open fails, set -o",
                  {"-P", p(notes), "-e", "inject=openat:error=EIO:when=1"},
                  {"set", p(launcher), new_command, "-o", p(notes)},
                  start + "cannot open: Input/output error, so it is not replaced"},
             Case{"stat fails",
                  {"-P", p(notes), "-e", "inject=newfstatat:error=EOVERFLOW:when=1"},
                  {"new", p(notes), new_command},
                  start + "cannot read: Value too large for defined data type, so it is not "
                          "replaced"},
             Case{"read fails",
                  {"-P", p(notes), "-e", "inject=pread64:error=EIO:when=1"},
                  {"new", p(notes), new_command},
                  start + "cannot read: Input/output error, so it is not replaced"},
             Case{"a file is no folder",
                  {},
                  {"new", p(notes / "x.exe"), new_command},
                  "launcher-stamp: " + p(notes / "x.exe") +
                      ": cannot open: Not a directory, so it is not replaced"},
             Case{"a user's file, set -o",
                  {},
                  {"set", p(launcher), new_command, "-o", p(notes)},
                  start + "exists and is not a launcher, so it is not replaced; remove it, or "
                          "choose another name"},
         }) {
        SCOPED_TRACE(c.name);
        // The cases without options run under strace too, but with nothing injected: their errors
        // come from the files themselves.
        ProgramRun run = traced(c.strace_options, c.arguments);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, c.message + "\n");
        // A failed read must not end in a replaced file, so the notes are compared by their bytes
        // after each attempt to write over them.
        EXPECT_EQ(read_bytes(notes), notes_bytes);
        EXPECT_EQ(read_bytes(launcher), original);
    }
    expect_no_temporary_file();
}

TEST_F(FileSafety, NewFilesTakeTheirPermissions)
{
    struct Case {
        const char* name;
        std::string umask;
        mode_t file_mode;  // FILE's, for set -o
        bool copy;         // set -o; else new
        mode_t mode_after;
    };
    // A new file starts from 0666 less the umask: 022 leaves 0644, and 0777 leaves nothing. With
    // -o the mode is that of FILE, as 0751 shows: its execute bits could not come from 0666.
    for (const Case& c : {
             Case{"new, umask 022", "022", 0, false, 0644},
             Case{"new, umask 0777", "0777", 0, false, 0},
             Case{"set -o takes FILE's 0751", "022", 0751, true, 0751},
             Case{"set -o takes FILE's 0600", "077", 0600, true, 0600},
         }) {
        SCOPED_TRACE(c.name);
        fs::path out = folder / "made.exe";
        // Each case needs a name that is absent, so that the mode seen at the end is that of a
        // file just made and not one left by the case before.
        fs::remove(out);
        if (c.copy) {
            ASSERT_EQ(chmod(launcher.c_str(), c.file_mode), 0);
        }
        // The umask is set in the shell, which the tool then replaces and inherits from, so the
        // test process keeps its own. "new" uses only $2, but both paths are passed in every case.
        std::string line = "umask " + c.umask + " && exec \"$0\" " +
                           (c.copy ? "set \"$1\" '" + new_command + "' -o \"$2\""
                                   : "new \"$2\" '" + new_command + "'");
        ProgramRun run =
            run_program({"/bin/sh", "-c", line, LAUNCHER_STAMP, p(launcher), p(out)}, folder);
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(mode_of(out), c.mode_after);
    }
}

// fault_shim.cpp changes what the read-back reads. The message names the
// temporary file: NAME.launcher-stamp-RANDOM.tmp while that stays within 255
// bytes, which it does for a name of 223 bytes and no more.
TEST_F(FileSafety, AWriteThatReadsBackDifferentlyIsRefused)
{
    struct Case {
        size_t name_length;
        bool suffixed;  // the temporary name is NAME.launcher-stamp-...; else launcher-stamp-...
    };
    // The suffix takes 32 bytes: 16 for .launcher-stamp-, 12 for the random part and 4 for .tmp.
    // So 223 + 32 = 255 just fits in a file name, while 224 + 32 = 256 does not, and the name is
    // then left out.
    for (const Case& c : {Case{12, true}, Case{223, true}, Case{224, false}}) {
        SCOPED_TRACE(c.name_length);
        fs::path file = copy_of_launcher(std::string(c.name_length - 4, 'n') + ".exe");
        ProgramRun run = stamp({"set", p(file), new_command},
                               {{"LD_PRELOAD", FAULT_SHIM}, {"SHIM_CORRUPT_PREAD", "1"}});
        EXPECT_EQ(run.exit_status, 1);
        // The short form has no file name in front, only the folder. Joining the folder with an
        // empty path adds the slash that separates the two.
        std::string start = "launcher-stamp: " + p(file) + ": what was written to " +
                            (c.suffixed ? p(file) + "." : p(folder / "")) + "launcher-stamp-";
        std::string end = ".tmp does not read back the same; the file is unchanged\n";
        // The size is asserted first, because the checks below cut the message at fixed offsets:
        // the known start, 12 random characters, the known end.
        ASSERT_EQ(run.errors.size(), start.size() + 12 + end.size()) << run.errors;
        EXPECT_EQ(run.errors.substr(0, start.size()), start);
        // The search starts at the random part and must stop 12 characters on, at the dot of .tmp.
        // So all 12 are lower-case hexadecimal digits.
        EXPECT_EQ(run.errors.find_first_not_of("0123456789abcdef", start.size()), start.size() + 12)
            << run.errors;
        EXPECT_EQ(run.errors.substr(start.size() + 12), end);
        EXPECT_EQ(read_bytes(file), original);
        // The two entries are the launcher and this case's file, so the temporary file that was
        // refused is gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        // Without this the next case would count three entries in the folder.
        fs::remove(file);
    }
}

// fault_shim.cpp makes fstat() say that the file is 0 bytes long: what the
// reads find counts, as it would in a file that grew meanwhile, to one
// byte more than launcher-stamp reads.
TEST_F(FileSafety, AFileLongerThanFstatSaysIsReadToItsEnd)
{
    // The shim compares the path with what /proc/self/fd says, which has symbolic links resolved.
    // If the folder's path held a link, the two would never match and the fault would not happen.
    fs::path file = fs::canonical(folder) / "le.exe";
    fs::copy_file(launcher, file);
    fs::path longest = fs::canonical(folder) / "longest.exe",
             too_long = fs::canonical(folder) / "too-long.exe";
    // One file is exactly at the limit of 1,048,576 bytes and the other one byte over. The first
    // is read whole and refused for its contents; the second is refused for its size, which
    // fstat() did not reveal.
    write_bytes(longest, Bytes(1024 * 1024, 'x'));
    write_bytes(too_long, Bytes(1024 * 1024 + 1, 'x'));
    struct Case {
        std::vector<std::string> arguments;
        std::string shown, errors;
    };
    // The order matters, as the first three cases share one file: it shows the default command, is
    // given a new one, and then shows that.
    for (const Case& c : {
             Case{{"show", p(file)}, default_command + "\n", ""},
             Case{{"set", p(file), new_command}, "", ""},
             Case{{"show", p(file)}, new_command + "\n", ""},
             Case{{"show", p(longest)},
                  "",
                  "launcher-stamp: " + p(longest) +
                      ": not a Windows executable (no MZ signature); give a launcher.exe as built, "
                      "or rebuild it\n"},
             Case{{"show", p(too_long)},
                  "",
                  "launcher-stamp: " + p(too_long) +
                      ": is more than 1048576 bytes, too large for a launcher (at most 1,048,576 "
                      "bytes are read)\n"},
         }) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        // In every case the second argument is the file under test, so it also tells the shim
        // whose size to hide.
        ProgramRun run =
            stamp(c.arguments, {{"LD_PRELOAD", FAULT_SHIM}, {"SHIM_SIZE_ZERO", c.arguments[1]}});
        EXPECT_EQ(run.exit_status, c.errors.empty() ? 0 : 1);
        EXPECT_EQ(run.output, c.shown);
        EXPECT_EQ(run.errors, c.errors);
    }
}

// fault_shim.cpp puts a FIFO in the file's place once launcher-stamp has
// read it: what is replaced is checked anew.
TEST_F(FileSafety, WhatBecomesAFifoAfterTheReadIsNotReplaced)
{
    // The path must be free of symbolic links here as well, since the shim compares it with the
    // name that /proc/self/fd gives.
    fs::path out = fs::canonical(folder) / "out.exe";
    for (bool to_copy : {false, true}) {
        SCOPED_TRACE(to_copy ? "set -o" : "set");
        // The first pass leaves a FIFO under this name, and fs::copy_file would not write over it.
        // OUT must be a launcher again, or "set -o" would refuse it before the swap could matter.
        fs::remove(out);
        fs::copy_file(launcher, out);
        std::vector<std::string> arguments{"set", p(to_copy ? launcher : out), new_command};
        if (to_copy) arguments.insert(arguments.end(), {"-o", p(out)});
        // The shim swaps the file when a pread() returns 0, at the end of the file. By then the
        // tool has accepted it as a launcher, so only a second look before the rename can find the
        // FIFO.
        ProgramRun run =
            stamp(arguments, {{"LD_PRELOAD", FAULT_SHIM}, {"SHIM_FIFO_AFTER_READ", p(out)}});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, "launcher-stamp: " + p(out) + ": is a FIFO, not a regular file\n");
        // The FIFO is still there, so the rename did not happen. For plain "set" the launcher
        // takes no part in the run, and the check below matters for "set -o", where it is the
        // source.
        EXPECT_EQ(fs::status(out).type(), fs::file_type::fifo);
        EXPECT_EQ(read_bytes(launcher), original);
        expect_no_temporary_file();
    }
}

}  // namespace
