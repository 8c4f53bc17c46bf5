// What launcher-stamp warns about, under Wine: a launcher with an empty
// command starts nothing, and what a launcher does with a program whose
// manifest asks for administrator rights.
#include <gtest/gtest.h>

#include "windows_programs.h"
#include "wine_session.h"

namespace {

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
