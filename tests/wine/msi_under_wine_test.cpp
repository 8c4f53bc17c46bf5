// The example MSI package under Wine's msiexec, in a prefix of its own:
// installed to INSTALLDIR (a folder with blanks and a character of the
// code page, on C: and on D:), its launcher stamped by the custom action,
// through launcher-stamp.dll in the package, starts the program with the
// exact line; nothing but the product's files is installed; a repair puts
// back a damaged launcher that still names INSTALLDIR; msiexec /x removes
// every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "case_name.h"
#include "installer_support.h"
#include "stamping_runner.h"
#include "wine_test_paths.h"

namespace {

const fs::path package = fs::path(EXAMPLES_DIR) / "msi/launcher-example.msi";
const std::vector<std::string> installed_files{"Example.exe", "example-app.exe", "settings.ini"};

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

class MsiFolders : public testing::TestWithParam<Folder> {};

TEST_P(MsiFolders, InstallsStampsRepairsAndRemoves)
{
    const Folder& f = GetParam();
    make_drive_d();
    fs::path installed = in_prefix(f.folder);
    ASSERT_FALSE(fs::exists(installed)) << installed;

    ProgramRun install = msiexec({"/i", "INSTALLDIR=" + f.folder, "/qn"});
    ASSERT_EQ(install.exit_status, 0) << install.errors;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(installed))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, installed_files) << "not the product's files alone";
    const std::string expected = stamped_by_launcher_stamp(example_command(f.folder), 1252);
    EXPECT_TRUE(read_text(installed / "Example.exe") == expected)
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
    EXPECT_TRUE(read_text(installed / "Example.exe") == expected)
        << "the repaired Example.exe is not what launcher-stamp set makes";

    ProgramRun remove = msiexec({"/x", "/qn"});
    EXPECT_EQ(remove.exit_status, 0) << remove.errors;
    EXPECT_FALSE(fs::exists(installed)) << "msiexec /x left " << installed;
}

INSTANTIATE_TEST_SUITE_P(InstallerMsi, MsiFolders,
                         testing::Values(Folder{"DriveC", R"(C:\Mein Ordner Ü\Launcher Example)",
                                                "C:\\Mein Ordner \xdc\\Launcher Example"},
                                         Folder{"DriveD", R"(D:\Apps\Mein Beispiel Ü)",
                                                "D:\\Apps\\Mein Beispiel \xdc"}),
                         case_name);

// A folder that the command cannot hold fails the install, which is rolled
// back: nothing is left in it. The log says why.
TEST(InstallerMsi, RefusesAFolderThatTheCommandCannotHold)
{
    fs::path installed = in_prefix(R"(C:\Ωmega App)");
    fs::path log = test_paths().work / "refused-install.log";
    ProgramRun install =
        msiexec({"/i", R"(INSTALLDIR=C:\Ωmega App)", "/qn", "/l*v", windows_path(log)});
    EXPECT_NE(install.exit_status, 0);
    const std::string reason = R"(launcher-stamp: C:\Ωmega App\Example.exe: the command holds )"
                               "'Ω' (U+03A9), which code page 1252 cannot hold";
    std::vector<std::string> lines = log_lines(log);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return logged_as(line, reason);
    })) << "the log does not say why";
    EXPECT_FALSE(fs::exists(installed)) << installed;
}

}  // namespace

namespace {

using namespace stamping;

// A package made for the run: for each of `count` cases, an immediate action
// that sets the CustomActionData of a deferred one from the environment
// variable STAMP_CASE_<N>, "FILE<TAB>COMMAND", and the deferred action,
// which calls launcher-stamp.dll's LauncherStampMsi. A refusal does not
// stop the install, so that every case runs.
std::string package_for_cases(size_t count)
{
    std::string actions, sequence;
    for (size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        actions += "<CustomAction Id=\"SetCase" + n + "\" Property=\"Case" + n +
                   "\" Value=\"[%STAMP_CASE_" + n +
                   "]\"/>\n"
                   "<CustomAction Id=\"Case" +
                   n +
                   "\" BinaryKey=\"LauncherStampDll\" DllEntry=\"LauncherStampMsi\" "
                   "Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>\n";
        sequence += "<Custom Action=\"SetCase" + n + "\" Sequence=\"" +
                    std::to_string(4001 + 2 * i) + "\"/>\n<Custom Action=\"Case" + n +
                    "\" Sequence=\"" + std::to_string(4002 + 2 * i) + "\"/>\n";
    }
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
<Product Id="*" Name="Stamping cases" Language="1033" Version="1.0.0"
         Manufacturer="The launcher developers" UpgradeCode="5C1E2A77-0B3D-4F6A-9E8C-7D2B4A6F1C30">
<Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
<Binary Id="LauncherStampDll" SourceFile="launcher-stamp.dll"/>
<Directory Id="TARGETDIR" Name="SourceDir"/>
<Feature Id="Complete" Level="1"/>
)" + actions +
           "<InstallExecuteSequence>\n" + sequence +
           "</InstallExecuteSequence>\n</Product>\n</Wix>\n";
}

// The stamping cases (tests/support/stamping_cases.h) through the DLL's
// Windows Installer action, in one install for each code page of the
// machine. Not the one with a file at FILE.launcher-nsh-PID.tmp: the PID is
// that of the msiexec that runs the action, which the test cannot know
// before; that name was only ever NSIS's. The install log is the action's
// only voice: a refusal is logged twice, as information and as the error.
TEST(InstallerMsi, RunsTheStampingCasesAsSetDoes)
{
    fs::path root = test_paths().work / test_folder_name();
    Launchers from = launchers(test_paths().launcher, RELEASED_LAUNCHERS_DIR);
    for (unsigned code_page : {1252u, 932u}) {
        SCOPED_TRACE("code page " + std::to_string(code_page));
        fs::path folder = root / std::to_string(code_page);
        fs::remove_all(folder);
        std::vector<std::pair<Case, LaidOut>> batch;
        auto environment = machine_with_code_page(code_page);
        for (const Case& c : cases_but({Before::old_nsis_temporary})) {
            if (c.code_page != code_page) continue;
            LaidOut laid = lay_out(c, folder / c.name, from);
            environment["STAMP_CASE_" + std::to_string(batch.size())] =
                windows_path(laid.file) + "\t" + c.command;
            batch.push_back({c, laid});
        }
        fs::copy_file(STAMP_DLL, folder / "launcher-stamp.dll");
        std::ofstream(folder / "cases.wxs") << package_for_cases(batch.size());
        ProgramRun made = run_program({WIXL, "-a", "x86", "-o", "cases.msi", "cases.wxs"}, folder);
        ASSERT_EQ(made.exit_status, 0) << made.errors;
        fs::path log = folder / "install.log";
        ProgramRun install = run_under_wine(
            "msiexec", {"/i", windows_path(folder / "cases.msi"), "/qn", "/l*v", windows_path(log)},
            environment);
        ASSERT_EQ(install.exit_status, 0) << install.errors;
        std::vector<std::string> logged = log_lines(log);
        for (auto& [c, laid] : batch) {
            SCOPED_TRACE(c.name);
            const std::string prefix = "launcher-stamp: " + windows_path(laid.file) + ": ";
            std::vector<std::string> expected;
            if (!accepted(c)) expected.push_back(prefix + c.reason);
            for (const std::string& warning : c.warnings)
                expected.push_back(prefix + "warning: " + warning);
            // The case's lines, as the ones expected where the log can be them.
            Said said;
            for (const std::string& line : logged) {
                if (line.rfind(prefix, 0) != 0) continue;
                auto as = std::find_if(expected.begin(), expected.end(),
                                       [&](const std::string& e) { return logged_as(line, e); });
                said.lines.push_back(as == expected.end() ? line : *as);
            }
            if (!accepted(c)) {
                ASSERT_EQ(said.lines.size(), 2u) << "not logged as information and as the error";
                EXPECT_EQ(said.lines[0], said.lines[1]);
                said.lines.pop_back();
            }
            expect_outcome(c, laid, said, prefix);
        }
    }
}

}  // namespace
