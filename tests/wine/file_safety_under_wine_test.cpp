// launcher-stamp.exe at the edges of files under Wine: a read-only or
// hidden launcher, one that another program holds open, symbolic and hard
// links, a long name, and what is not a file or is too large for a
// launcher. The suite is StampToolFiles, so that only the gcc build runs it.
#include <gtest/gtest.h>

#include <fstream>

#include "wine_session.h"
#include "wine_test_paths.h"

namespace {

const std::string new_command = R"(C:\new.exe)";

std::string bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void expect_no_temporary_file(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".launcher-stamp-"), std::string::npos)
            << entry.path();
}

ProgramRun stamp_exe(const std::vector<std::string>& arguments)
{
    return run_under_wine(test_paths().stamp_exe, arguments);
}

// The launcher's stored command as launcher-stamp.exe shows it.
std::string shown(const fs::path& file)
{
    ProgramRun run = stamp_exe({"show", windows_path(file)});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    return run.output.substr(0, run.output.find("\r\n"));
}

class StampToolFiles : public testing::Test {
protected:
    void SetUp() override
    {
        folder = test_paths().work / test_folder_name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        launcher = folder / "launcher.exe";
        fs::copy_file(test_paths().launcher, launcher);
        original = bytes_of(launcher);
    }
    fs::path folder, launcher;
    std::string original;
};

// Wine shows a file without write permission as read-only.
TEST_F(StampToolFiles, RefusesAReadOnlyLauncher)
{
    fs::permissions(launcher, fs::perms(0444));
    ProgramRun run = stamp_exe({"set", windows_path(launcher), new_command});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "launcher-stamp: " + windows_path(launcher) +
                              ": is read-only, so it is not replaced; clear its read-only "
                              "attribute first\r\n");
    EXPECT_EQ(bytes_of(launcher), original);
    EXPECT_EQ(fs::status(launcher).permissions(), fs::perms(0444));
    expect_no_temporary_file(folder);
}

TEST_F(StampToolFiles, RefusesALauncherThatAnotherProgramHoldsOpen)
{
    ProgramRun run = run_under_wine(fs::path(TESTPROGRAMS_DIR) / "holder.exe",
                                    {windows_path(launcher), windows_path(test_paths().stamp_exe),
                                     "set", windows_path(launcher), new_command});
    EXPECT_EQ(run.exit_status, 1) << run.errors;
    std::string start = "launcher-stamp: " + windows_path(launcher) + ": cannot replace it: ";
    EXPECT_EQ(run.errors.substr(0, start.size()), start) << run.errors;
    EXPECT_NE(run.errors.find("; the file is unchanged\r\n"), std::string::npos) << run.errors;
    EXPECT_EQ(bytes_of(launcher), original);
    expect_no_temporary_file(folder);
}

TEST_F(StampToolFiles, KeepsAHiddenLauncherHidden)
{
    ASSERT_EQ(run_under_wine("cmd", {"/c", "attrib", "+h", windows_path(launcher)}).exit_status, 0);
    std::string before = run_under_wine("cmd", {"/c", "attrib", windows_path(launcher)}).output;
    ASSERT_NE(before.substr(0, 8).find('H'), std::string::npos) << before;
    ProgramRun run = stamp_exe({"set", windows_path(launcher), new_command});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    std::string after = run_under_wine("cmd", {"/c", "attrib", windows_path(launcher)}).output;
    EXPECT_NE(after.substr(0, 8).find('H'), std::string::npos) << after;
    EXPECT_EQ(shown(launcher), new_command);
}

TEST_F(StampToolFiles, FollowsLinksAndNamesLongFiles)
{
    fs::path real = folder / "real" / "t.exe";
    fs::create_directories(real.parent_path());
    fs::copy_file(launcher, real);
    fs::create_symlink("real/t.exe", folder / "link.exe");
    ProgramRun linked = stamp_exe({"set", windows_path(folder / "link.exe"), new_command});
    EXPECT_EQ(linked.exit_status, 0) << linked.errors;
    EXPECT_TRUE(fs::is_symlink(folder / "link.exe"));
    EXPECT_EQ(shown(real), new_command);

    fs::path hard = folder / "hard.exe";
    fs::create_hard_link(launcher, hard);
    ProgramRun split = stamp_exe({"set", windows_path(hard), new_command});
    EXPECT_EQ(split.exit_status, 0);
    EXPECT_EQ(split.errors, "launcher-stamp: " + windows_path(hard) +
                                ": warning: 1 other hard link keeps the old launcher; this name "
                                "now has a file of its own\r\n");
    EXPECT_EQ(bytes_of(launcher), original);

    // 240 characters: room for no suffix of a temporary name.
    fs::path long_name = folder / (std::string(236, 'n') + ".exe");
    fs::copy_file(launcher, long_name);
    ProgramRun named = stamp_exe({"set", windows_path(long_name), new_command});
    EXPECT_EQ(named.exit_status, 0) << named.errors;
    EXPECT_EQ(shown(long_name), new_command);
    expect_no_temporary_file(folder);
}

TEST_F(StampToolFiles, RefusesWhatIsNotAFile)
{
    ProgramRun device = stamp_exe({"show", "NUL"});
    EXPECT_EQ(device.exit_status, 1);
    EXPECT_EQ(device.errors, "launcher-stamp: NUL: is a device, not a regular file\r\n");
    // Refused by its size, before it is read.
    fs::path sparse = folder / "sparse.exe";
    std::ofstream(sparse).close();
    fs::resize_file(sparse, uint64_t(1) << 30);
    ProgramRun large = stamp_exe({"show", windows_path(sparse)});
    EXPECT_EQ(large.exit_status, 1);
    EXPECT_EQ(large.errors, "launcher-stamp: " + windows_path(sparse) +
                                ": is 1073741824 bytes, too large for a launcher (at most "
                                "1,048,576 bytes are read)\r\n");
    ProgramRun made = stamp_exe({"new", windows_path(folder), new_command});
    EXPECT_EQ(made.exit_status, 1);
    EXPECT_EQ(made.errors, "launcher-stamp: " + windows_path(folder) +
                               ": is a folder, not a regular file, so it is not replaced\r\n");
}

}  // namespace
