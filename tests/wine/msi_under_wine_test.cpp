// The example MSI package under Wine's msiexec, in a prefix of its own:
// installed to INSTALLDIR (a folder with blanks and a character of the
// code page, on C: and on D:), its launcher stamped by the custom action
// starts the program with the exact line; a repair puts back a damaged
// launcher that still names INSTALLDIR; msiexec /x removes every file.
#include <gtest/gtest.h>

#include <fstream>

#include "installer_support.h"
#include "wine_test_paths.h"

namespace {

const fs::path package = fs::path(EXAMPLES_DIR) / "msi/launcher-example.msi";
const char* const installed_files[] = {"Example.exe", "example-app.exe", "settings.ini",
                                       "launcher-stamp.exe"};

ProgramRun msiexec(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin() + 1, windows_path(package));
    return run_under_wine("msiexec", arguments);
}

// Drive D: of the prefix, a folder of the test run's own.
void make_drive_d()
{
    fs::path drive = test_paths().work / "drive_d";
    fs::create_directories(drive);
    fs::path device = test_paths().prefix / "dosdevices/d:";
    if (!fs::is_symlink(device)) fs::create_directory_symlink(drive, device);
}

struct Folder {
    const char* name;
    std::string folder;  // INSTALLDIR, UTF-8
    std::string ansi;    // in code page 1252
};

void PrintTo(const Folder& f, std::ostream* out)
{
    *out << f.name;
}

class MsiFolders : public testing::TestWithParam<Folder> {};

TEST_P(MsiFolders, InstallsStampsRepairsAndRemoves)
{
    const Folder& f = GetParam();
    make_drive_d();
    fs::path installed = in_prefix(f.folder);
    ASSERT_FALSE(fs::exists(installed)) << installed;

    ProgramRun install = msiexec({"/i", "INSTALLDIR=" + f.folder, "/qn"});
    ASSERT_EQ(install.exit_status, 0) << install.errors;
    for (const char* file : installed_files)
        EXPECT_TRUE(fs::exists(installed / file)) << installed / file;
    const std::string expected = stamped_by_launcher_stamp(example_command(f.folder), 1252);
    EXPECT_TRUE(read_bytes(installed / "Example.exe") == expected)
        << "Example.exe is not what launcher-stamp set makes";
    EXPECT_EQ(
        started_by_example_launcher(installed / "Example.exe", {}),
        "line=" + example_command(f.ansi) + " report.txt\ngreeting=Hello from the settings file\n");
    ProgramRun verify =
        run_program({test_paths().stamp.string(), "verify", (installed / "Example.exe").string()},
                    test_paths().work);
    EXPECT_EQ(verify.exit_status, 0) << verify.errors;

    // A repair, which is given no INSTALLDIR, finds it where the install
    // left it and stamps the launcher that it puts back.
    {
        std::ofstream damaged(installed / "Example.exe", std::ios::binary | std::ios::trunc);
        damaged << "damaged";
    }
    ProgramRun repair = msiexec({"/i", "REINSTALL=ALL", "REINSTALLMODE=amus", "/qn"});
    EXPECT_EQ(repair.exit_status, 0) << repair.errors;
    EXPECT_TRUE(read_bytes(installed / "Example.exe") == expected)
        << "the repaired Example.exe is not what launcher-stamp set makes";

    ProgramRun remove = msiexec({"/x", "/qn"});
    EXPECT_EQ(remove.exit_status, 0) << remove.errors;
    EXPECT_FALSE(fs::exists(installed)) << "msiexec /x left " << installed;
}

INSTANTIATE_TEST_SUITE_P(
    InstallerMsi, MsiFolders,
    testing::Values(Folder{"DriveC", R"(C:\Mein Ordner Ü\Launcher Example)",
                           "C:\\Mein Ordner \xdc\\Launcher Example"},
                    Folder{"DriveD", R"(D:\Apps\Mein Beispiel Ü)", "D:\\Apps\\Mein Beispiel \xdc"}),
    [](const testing::TestParamInfo<Folder>& test) { return std::string(test.param.name); });

// A folder that the command cannot hold fails the install, which is rolled
// back: nothing is left in it.
TEST(InstallerMsi, RefusesAFolderThatTheCommandCannotHold)
{
    fs::path installed = in_prefix(R"(C:\Ωmega App)");
    ProgramRun install = msiexec({"/i", R"(INSTALLDIR=C:\Ωmega App)", "/qn"});
    EXPECT_NE(install.exit_status, 0);
    EXPECT_NE(install.errors.find("the command holds 'Ω' (U+03A9), which code page 1252 cannot "
                                  "hold"),
              std::string::npos)
        << install.errors;
    EXPECT_FALSE(fs::exists(installed)) << installed;
}

}  // namespace
