// Real faults while launcher-stamp writes a file: a full disk, a file-size
// limit, a folder that cannot be written, a rename that fails, and twenty
// runs on one file at once. Each must end with the original whole and no
// temporary file left. The faults that need root (mounts, the immutable
// attribute) are skipped, with the reason, without it.
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>

#include "stamp_fixture.h"

namespace {

bool is_root()
{
    return geteuid() == 0;
}

// A tmpfs of `size` mounted at `where` for the test's length.
class Mount {
public:
    Mount(const fs::path& where, const std::string& options) : point(where)
    {
        fs::create_directories(point);
        mounted = mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) == 0;
        reason = mounted ? "" : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~Mount()
    {
        if (mounted) umount(point.c_str());
    }
    bool make_read_only()
    {
        return mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    fs::path point;
    bool mounted = false;
    std::string reason;
};

class WriteFault : public LauncherStamp {
protected:
    // Expects a refusal that names `reason` and leaves `file` as it was.
    void expect_refused(const ProgramRun& run, const fs::path& file, const Bytes& before,
                        const std::string& reason)
    {
        EXPECT_EQ(run.exit_status, 1) << "(-1: ended by a signal)";
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find(reason), std::string::npos) << run.errors;
        EXPECT_EQ(read_bytes(file), before);
        expect_no_temporary_file(file.parent_path());
    }
};

TEST_F(WriteFault, FullDisk)
{
    if (!is_root()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    // One page: room for the launcher, none for its replacement.
    Mount disk(folder / "disk", "size=4k");
    if (!disk.mounted) GTEST_SKIP() << disk.reason;
    fs::path full = disk.point / "launcher.exe";
    fs::copy_file(launcher, full);
    expect_refused(stamp({"set", full.string(), R"(C:\b.exe)"}), full, original,
                   "No space left on device; the file is unchanged");
    ProgramRun made = stamp({"new", (disk.point / "new.exe").string(), R"(C:\b.exe)"});
    EXPECT_EQ(made.exit_status, 1);
    EXPECT_FALSE(fs::exists(disk.point / "new.exe"));
    expect_no_temporary_file(disk.point);
}

TEST_F(WriteFault, FileSizeLimit)
{
    // /bin/sh counts ulimit -f in blocks of 512 bytes (dash) or 1,024
    // (bash): 2 blocks are less than the launcher's 3,072 bytes either way.
    ProgramRun run = run_program({"/bin/sh", "-c", "ulimit -f 2 && exec \"$0\" \"$@\"",
                                  LAUNCHER_STAMP, "set", launcher.string(), R"(C:\b.exe)"},
                                 folder);
    expect_refused(run, launcher, original, "File too large; the file is unchanged");
}

TEST_F(WriteFault, FolderThatCannotBeWritten)
{
    fs::path locked = folder / "locked";
    std::unique_ptr<Mount> read_only;
    if (is_root()) {
        // Root writes into any folder whatever its permissions: take a
        // read-only file system instead.
        read_only = std::make_unique<Mount>(locked, "size=64k");
        if (!read_only->mounted) GTEST_SKIP() << read_only->reason;
        fs::copy_file(launcher, locked / "launcher.exe");
        if (!read_only->make_read_only()) GTEST_SKIP() << "cannot make the tmpfs read-only";
    } else {
        fs::create_directories(locked);
        fs::copy_file(launcher, locked / "launcher.exe");
        fs::permissions(locked, fs::perms(0555));
    }
    fs::path file = locked / "launcher.exe";
    expect_refused(stamp({"set", file.string(), R"(C:\b.exe)"}), file, original, "cannot create");
    ProgramRun elsewhere =
        stamp({"set", launcher.string(), R"(C:\b.exe)", "-o", (locked / "out.exe").string()});
    EXPECT_EQ(elsewhere.exit_status, 1);
    EXPECT_FALSE(fs::exists(locked / "out.exe"));
    EXPECT_EQ(read_bytes(launcher), original);
    if (!is_root()) fs::permissions(locked, fs::perms(0755));
}

TEST_F(WriteFault, RenameThatFails)
{
    if (!is_root()) GTEST_SKIP() << "the immutable attribute needs root";
    // An immutable file can be read, and its folder written, but nothing
    // can be renamed over it.
    if (run_program({"chattr", "+i", launcher.string()}, folder).exit_status != 0)
        GTEST_SKIP() << "this file system has no immutable attribute (chattr +i failed)";
    ProgramRun run = stamp({"set", launcher.string(), R"(C:\b.exe)"});
    run_program({"chattr", "-i", launcher.string()}, folder);
    expect_refused(run, launcher, original,
                   "cannot replace it: Operation not permitted; the file is unchanged");
}

TEST_F(WriteFault, TwentySetsAtOnceLeaveOneWholeCommand)
{
    std::string script =
        "for i in $(seq 1 20); do \"$0\" set \"$1\" \"C:\\\\p\\\\program-$i.exe\" & "
        "done; failed=0; for job in $(jobs -p); do wait $job || failed=1; done; "
        "exit $failed";
    ProgramRun run =
        run_program({"/bin/bash", "-c", script, LAUNCHER_STAMP, launcher.string()}, folder);
    EXPECT_EQ(run.exit_status, 0) << run.errors;

    std::set<std::string> commands;
    for (int i = 1; i <= 20; ++i) commands.insert(R"(C:\p\program-)" + std::to_string(i) + ".exe");
    EXPECT_EQ(commands.count(shown(launcher)), 1u) << shown(launcher);
    EXPECT_EQ(stamp({"verify", launcher.string()}).exit_status, 0);
    expect_no_temporary_file();
}

}  // namespace
