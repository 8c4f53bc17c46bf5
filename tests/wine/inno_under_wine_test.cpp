// The Inno Setup example's installer, run very silently in the NSIS
// example's prefix, which has the X display that it needs: installed to the
// folder that /DIR= names, its launcher starts the installed program with
// the exact line for that folder and is byte for byte what launcher-stamp
// set makes; the uninstaller reads the launcher back through
// launcher-stamp.dll and removes every file. A folder whose command the
// launcher cannot hold is refused before anything is installed.
#include <gtest/gtest.h>

#include "installer_support.h"
#include "wine_test_paths.h"

namespace {

const fs::path setup = fs::path(EXAMPLES_DIR) / "inno/launcher-example-setup.exe";

// The log that /LOG= writes for the running test (UTF-8), beside the
// folder where the example's program records what it was started with.
fs::path log_file(const std::string& name)
{
    fs::path folder = test_paths().work / ("logs-" + test_folder_name());
    fs::create_directories(folder);
    fs::path log = folder / name;
    fs::remove(log);
    return log;
}

ProgramRun run_setup(const std::string& folder, const fs::path& log, unsigned code_page)
{
    return run_under_wine(
        setup, {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/DIR=" + folder, "/LOG=" + windows_path(log)},
        machine_with_code_page(code_page));
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(InstallerInno, InstallsStartsUninstalls)
{
    const std::string folder = R"(C:\Users\Public\Mein Ordner Ü\Beispiel)";
    const std::string ansi = "C:\\Users\\Public\\Mein Ordner \xdc\\Beispiel";
    fs::path installed = in_prefix(folder);
    ASSERT_FALSE(fs::exists(installed)) << installed;

    fs::path install_log = log_file("install.log");
    ProgramRun install = run_setup(folder, install_log, 1252);
    ASSERT_EQ(install.exit_status, 0) << read_text(install_log);
    for (const char* file : {"Example.exe", "example-app.exe", "settings.ini", "unins000.exe"})
        EXPECT_TRUE(fs::exists(installed / file)) << installed / file;

    EXPECT_TRUE(read_text(installed / "Example.exe") ==
                stamped_by_launcher_stamp(example_command(folder), 1252))
        << "Example.exe is not what launcher-stamp set makes";
    EXPECT_EQ(
        started_by_example_launcher(installed / "Example.exe", {}),
        "line=" + example_command(ansi) + " report.txt\ngreeting=Hello from the settings file\n");

    // The uninstaller runs on as a copy of itself, which removes the
    // original and the folder too.
    fs::path uninstall_log = log_file("uninstall.log");
    ProgramRun uninstall =
        run_under_wine(installed / "unins000.exe",
                       {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/LOG=" + windows_path(uninstall_log)});
    EXPECT_EQ(uninstall.exit_status, 0) << uninstall.errors;
    EXPECT_TRUE(wait_until([&] { return !fs::exists(installed); }))
        << installed << " is still there";
    EXPECT_TRUE(wait_until([&] { return holds(read_text(uninstall_log), "Log closed."); }))
        << read_text(uninstall_log);
    EXPECT_TRUE(holds(read_text(uninstall_log),
                      "Removing Example.exe, which starts: " + example_command(folder)))
        << read_text(uninstall_log);
}

// Refused in PrepareToInstall, which ends the silent install with exit code
// 7 before it creates anything, in the installer's own words around the
// DLL's reason. (No folder that Inno Setup takes is too long for the
// area: it refuses folders of more than some 240 characters itself, and
// at two bytes a character, in code page 932, the example's command then
// takes at most some 1,000 bytes.)
TEST(InstallerInno, RefusesAFolderThatTheCodePageCannotHold)
{
    fs::path log = log_file("install.log");
    ProgramRun install = run_setup(R"(C:\Ωmega\Beispiel)", log, 1252);
    EXPECT_EQ(install.exit_status, 7) << read_text(log);
    EXPECT_FALSE(fs::exists(in_prefix(R"(C:\Ωmega)"))) << "the installer created C:\\Ωmega";
    EXPECT_TRUE(holds(read_text(log),
                      "PrepareToInstall failed: This folder cannot be used for Launcher Example: "
                      "the command holds 'Ω' (U+03A9), which code page 1252 cannot hold. Choose "
                      "another folder."))
        << read_text(log);
}

}  // namespace
