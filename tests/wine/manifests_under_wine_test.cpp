// launcher-stamp.exe reads a program's manifest with Windows' own XmlLite:
// the manifests of tests/support/manifest_cases.h give, under Wine, the
// warnings that launcher-stamp gives on Linux. The suite is a StampTool
// one, so that only the gcc build runs it.
#include <gtest/gtest.h>

#include <fstream>

#include "manifest_cases.h"
#include "windows_programs.h"
#include "wine_session.h"
#include "wine_test_paths.h"

namespace {

// Every case's program, checked by launcher-stamp.exe in one start of
// cmd.exe, each run's errors and exit status to files of its own.
TEST(StampToolManifests, CheckReadsTheLevelWithXmlLite)
{
    fs::path folder = test_paths().work / test_folder_name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path launcher = folder / "launcher.exe", source = folder / "program.c",
             script = folder / "check-all.bat";
    fs::copy_file(test_paths().launcher, launcher);
    std::ofstream(source) << "int start(void) { return 0; }\n";
    {
        std::ofstream batch(script, std::ios::binary);
        batch << "@echo off\r\n";
        for (const ManifestCase& c : manifest_cases::all) {
            if (!c.under_wine) continue;
            fs::path program = folder / (std::string(c.name) + ".exe");
            build_windows_program(
                {source, c.bytes(), {"-nostdlib", "-Wl,-e,_start", "-Wl,--subsystem,windows"}},
                program);
            batch << '"' << windows_path(test_paths().stamp_exe) << "\" check \""
                  << windows_path(launcher) << "\" --program \"" << windows_path(program)
                  << "\" 2>\"" << windows_path(folder / (std::string(c.name) + ".errors"))
                  << "\"\r\n>\"" << windows_path(folder / (std::string(c.name) + ".status"))
                  << "\" echo %ERRORLEVEL%\r\n";
        }
        batch << "exit /b 0\r\n";
    }
    ProgramRun run = run_under_wine("cmd", {"/c", windows_path(script)});
    ASSERT_EQ(run.exit_status, 0) << run.errors;

    for (const ManifestCase& c : manifest_cases::all) {
        if (!c.under_wine) continue;
        SCOPED_TRACE(c.name);
        std::string errors = read_text(folder / (std::string(c.name) + ".errors"));
        EXPECT_EQ(read_text(folder / (std::string(c.name) + ".status")),
                  c.warning.empty() ? "0\r\n" : "1\r\n")
            << errors;
        if (c.warning.empty()) {
            EXPECT_EQ(errors, "");
            continue;
        }
        std::string expected =
            "launcher-stamp: " + windows_path(launcher) + ": warning: the program file " +
            windows_path(folder / (std::string(c.name) + ".exe")) + " " + c.warning;
        EXPECT_EQ(errors.rfind(expected, 0), 0u) << errors;
        EXPECT_EQ(lines_of(errors).size(), 1u) << errors;
    }
}

// A device is no program file: launcher-stamp.exe refuses --program NUL,
// as launcher-stamp refuses a FIFO.
TEST(StampToolManifests, ProgramThatIsADeviceIsRefused)
{
    fs::path folder = test_paths().work / test_folder_name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path launcher = folder / "launcher.exe";
    fs::copy_file(test_paths().launcher, launcher);
    for (const std::string device : {"NUL", "nul"}) {
        ProgramRun run = run_under_wine(test_paths().stamp_exe,
                                        {"check", windows_path(launcher), "--program", device});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, "launcher-stamp: " + windows_path(launcher) + ": --program " +
                                  device + ": not a regular file\r\n");
    }
}

}  // namespace
