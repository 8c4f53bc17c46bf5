// What launcher-stamp warns about, under Wine: launcher-stamp.exe gives the
// warnings of tests/support/command_warning_cases.h as launcher-stamp does
// on Linux, a launcher with an empty command starts nothing, and what a
// launcher does with a program whose manifest asks for administrator
// rights.
#include <gtest/gtest.h>

#include <fstream>

#include "command_warning_cases.h"
#include "windows_programs.h"
#include "wine_session.h"
#include "wine_test_paths.h"

namespace {

// Every case's launcher, stamped natively, checked by launcher-stamp.exe in
// one start of cmd.exe, each run's errors and exit status to files of its
// own.
TEST(StampToolWarnings, CheckGivesTheWarningsOfEachCommand)
{
    fs::path folder = test_paths().work / test_folder_name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path script = folder / "check-all.bat";
    std::ofstream batch(script, std::ios::binary);
    batch << "@echo off\r\n";
    for (const CommandWarningCase& c : command_warning_cases::all) {
        fs::path out = folder / c.name / c.launcher_name, command = folder / c.name / "command";
        fs::create_directories(out.parent_path());
        std::ofstream(command, std::ios::binary) << c.command;
        ProgramRun set =
            run_program({test_paths().stamp.string(), "set", test_paths().launcher.string(),
                         "--command-file", command.string(), "-o", out.string()},
                        folder);
        ASSERT_EQ(set.exit_status, 0) << c.name << ": " << set.errors;
        batch << '"' << windows_path(test_paths().stamp_exe) << "\" check \"" << windows_path(out)
              << "\" 2>\"" << windows_path(folder / c.name / "errors") << "\"\r\n>\""
              << windows_path(folder / c.name / "status") << "\" echo %ERRORLEVEL%\r\n";
    }
    batch << "exit /b 0\r\n";
    batch.close();
    ProgramRun run = run_under_wine("cmd", {"/c", windows_path(script)});
    ASSERT_EQ(run.exit_status, 0) << run.errors;

    for (const CommandWarningCase& c : command_warning_cases::all) {
        SCOPED_TRACE(c.name);
        std::string errors = read_text(folder / c.name / "errors");
        EXPECT_EQ(read_text(folder / c.name / "status"), c.warnings.empty() ? "0\r\n" : "1\r\n")
            << errors;
        std::vector<std::string> lines = lines_of(errors);
        ASSERT_EQ(lines.size(), c.warnings.size()) << errors;
        std::string prefix =
            "launcher-stamp: " + windows_path(folder / c.name / c.launcher_name) + ": warning: ";
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(is_warning(lines[i], prefix, c.warnings[i])) << lines[i];
            EXPECT_TRUE(lines[i].ends_with('\r')) << lines[i];
        }
    }
}

// launcher-stamp new, natively, with `arguments` after OUT and COMMAND.
ProgramRun stamp_new(const fs::path& out, const std::string& command,
                     std::vector<std::string> arguments, const fs::path& scratch)
{
    arguments.insert(arguments.begin(),
                     {test_paths().stamp.string(), "new", out.string(), command});
    return run_program(arguments, scratch);
}

// The started line begins with the blank before the arguments, so the
// program that the arguments name is not started.
TEST(StampToolWarnings, EmptyCommandStartsNothing)
{
    RecordFolder records(test_folder_name());
    fs::path probe = records.path() / "probe.exe", launcher = records.path() / "le.exe";
    fs::copy_file(test_paths().probe, probe);
    for (const std::string command : {"", "   "}) {
        ProgramRun made = stamp_new(launcher, command, {}, records.path());
        ASSERT_EQ(made.exit_status, 0) << made.errors;
        EXPECT_NE(made.errors.find("warning: the command is empty"), std::string::npos);
        EXPECT_EQ(start_launcher(launcher, "le.exe " + windows_path(probe) + " a", "1",
                                 records.environment()),
                  1);
        EXPECT_TRUE(records.now().empty());
    }
}

// Wine runs every program with full rights, so it starts one that asks
// for administrator rights, which a session without elevation on Windows
// does not (WinExec fails there with error 740, and the launcher exits 1).
TEST(StampToolWarnings, ProgramThatAsksForAdministratorRights)
{
    RecordFolder records(test_folder_name());
    fs::path program = records.path() / "admin-probe.exe";
    build_windows_program(
        {PROBE_SOURCE, manifest_asking_for("requireAdministrator"), {"-static", "-mwindows"}},
        program);
    fs::path launcher = records.path() / "admin-launcher.exe";
    std::string command = windows_path(program) + " -q";
    ProgramRun made = stamp_new(launcher, command, {"--program", program.string()}, records.path());
    ASSERT_EQ(made.exit_status, 0) << made.errors;
    EXPECT_NE(made.errors.find("asks in its manifest for administrator rights"), std::string::npos)
        << made.errors;

    // launcher-stamp.exe reads the program through the Windows API alike.
    ProgramRun windows_made =
        run_under_wine(test_paths().stamp_exe, {"new", windows_path(records.path() / "w.exe"),
                                                command, "--program", windows_path(program)});
    EXPECT_EQ(windows_made.exit_status, 0) << windows_made.errors;
    EXPECT_NE(windows_made.errors.find("asks in its manifest for administrator rights"),
              std::string::npos)
        << windows_made.errors;
    ProgramRun missing = run_under_wine(
        test_paths().stamp_exe, {"new", windows_path(records.path() / "m.exe"), command,
                                 "--program", windows_path(records.path() / "missing.exe")});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(missing.errors.find("missing.exe: cannot open"), std::string::npos) << missing.errors;
    EXPECT_FALSE(fs::exists(records.path() / "m.exe"));

    int status = start_launcher(launcher, "admin-launcher.exe x", "1", records.environment());
    std::vector<ProbeRecord> started = records.wait_for(status == 0 ? 1 : 0);
    std::cout << "under Wine, the launcher exited " << status << " and its program "
              << (started.empty() ? "did not start" : "started") << "\n";
    EXPECT_EQ(status, 0);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, windows_path(program));
    EXPECT_EQ(started[0].line, command + " x");
}

}  // namespace
