// launcher-stamp and launcher-stamp.exe as users run them, with the
// launchers they make started under Wine: the tools alone, file names
// outside the ANSI code page, and commands stored in the machine's own.
#include <gtest/gtest.h>

#include <fstream>

#include "case_name.h"
#include "core/launcher_image.h"
#include "wine_session.h"
#include "wine_test_paths.h"

namespace {

// Copies the probe into the prefix's drive C at `windows_path` ("C:\...").
void install_probe(const std::string& windows_path)
{
    fs::path unix_path = test_paths().prefix / "drive_c";
    std::string rest = windows_path.substr(3);
    for (char& c : rest)
        if (c == '\\') c = '/';
    unix_path /= rest;
    fs::create_directories(unix_path.parent_path());
    fs::copy_file(test_paths().probe, unix_path, fs::copy_options::overwrite_existing);
}

std::map<std::string, std::string> code_page_932(std::map<std::string, std::string> environment)
{
    environment["LC_ALL"] = "ja_JP.UTF-8";
    environment["LOCPATH"] = test_paths().locales.string();
    return environment;
}

// Has `tool` (launcher-stamp.exe under Wine, when `windows_tool`) make a
// launcher beside it with new, and checks that the launcher starts its
// command.
void expect_new_launcher_starts(const fs::path& tool, bool windows_tool,
                                const RecordFolder& records)
{
    const std::string command = R"("C:\Program Files\App\app.exe" -q)";
    install_probe(R"(C:\Program Files\App\app.exe)");
    fs::path made = tool.parent_path() / "x.exe";
    ProgramRun run =
        windows_tool ? run_under_wine(tool, {"new", windows_path(made), command})
                     : run_program({tool.string(), "new", made.string(), command}, records.path());
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(start_launcher(made, "x.exe a \"b c\"", "1", records.environment()), 0);
    auto started = records.wait_for(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, R"(C:\Program Files\App\app.exe)");
    EXPECT_EQ(started[0].line, command + " a \"b c\"");
}

// Each tool, copied alone into an empty folder, makes a launcher that
// starts its command.
TEST(StampTool, CopiedAloneMakesWorkingLaunchers)
{
    for (bool windows_tool : {false, true}) {
        SCOPED_TRACE(windows_tool ? "launcher-stamp.exe" : "launcher-stamp");
        RecordFolder records(test_folder_name());
        fs::path alone = records.path() / "empty";
        fs::create_directories(alone);
        fs::path tool = alone / (windows_tool ? "launcher-stamp.exe" : "launcher-stamp");
        fs::copy_file(windows_tool ? test_paths().stamp_exe : test_paths().stamp, tool);
        expect_new_launcher_starts(tool, windows_tool, records);
    }
}

// launcher-stamp.exe from the release zip, unpacked, does the same.
TEST(Release, ZipsLauncherStampMakesWorkingLaunchers)
{
    RecordFolder records(test_folder_name());
    fs::path zip = fs::path(DIST_DIR) / ("launcher-" RELEASE_VERSION "-windows-x86.zip");
    ASSERT_TRUE(fs::exists(zip)) << zip << ": run make dist first";
    ProgramRun unpacked =
        run_program({"unzip", "-q", zip.string(), "-d", records.path().string()}, records.path());
    ASSERT_EQ(unpacked.exit_status, 0) << unpacked.errors;
    expect_new_launcher_starts(
        records.path() / ("launcher-" RELEASE_VERSION "-windows-x86") / "launcher-stamp.exe", true,
        records);
}

TEST(StampTool, WindowsToolNamesFilesOutsideTheCodePage)
{
    RecordFolder records(test_folder_name());
    fs::path folder = records.path() / "Ωmega dir";
    fs::create_directories(folder);
    fs::path launcher = folder / "Ωmega.exe";
    fs::copy_file(test_paths().launcher, launcher);

    ProgramRun show = run_under_wine(test_paths().stamp_exe, {"show", windows_path(launcher)});
    EXPECT_EQ(show.exit_status, 0) << show.errors;
    EXPECT_EQ(show.output, R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings")"
                           "\r\n");
    ProgramRun set = run_under_wine(
        test_paths().stamp_exe, {"set", windows_path(launcher), R"(C:\Kestrelyn\Kestrl32.exe /x)"});
    EXPECT_EQ(set.exit_status, 0) << set.errors;
    EXPECT_EQ(stored_command_of(launcher), R"(C:\Kestrelyn\Kestrl32.exe /x)");
    ProgramRun verify = run_under_wine(test_paths().stamp_exe, {"verify", windows_path(launcher)});
    EXPECT_EQ(verify.exit_status, 0) << verify.errors;
    EXPECT_NE(verify.output.find("Ωmega.exe: genuine launcher, gcc build, unsigned"),
              std::string::npos)
        << verify.output;
}

// On a console, launcher-stamp.exe writes text, read in the machine's code
// page, through WriteConsoleW; into a pipe, show writes the stored bytes.
// `script` gives Wine a terminal, which it makes the program's console.
TEST(StampTool, WindowsToolWritesTextToAConsoleAndBytesToAPipe)
{
    RecordFolder records(test_folder_name());
    fs::path launcher = records.path() / "launcher.exe";
    fs::copy_file(test_paths().launcher, launcher);
    fs::path command_file = records.path() / "command.txt";
    const std::string stored =
        "C:\\\xdc"
        "bersicht\\\xfc.exe";  // in code page 1252
    std::ofstream(command_file, std::ios::binary) << stored;
    ASSERT_EQ(run_program({test_paths().stamp.string(), "set", launcher.string(), "--command-file",
                           command_file.string()},
                          records.path())
                  .exit_status,
              0);

    auto on_console = [&](const std::string& arguments) {
        return run_program(
            {"script", "-qec", "wine '" + test_paths().stamp_exe.string() + "' " + arguments,
             "/dev/null"},
            records.path());
    };
    ProgramRun shown = on_console("show '" + windows_path(launcher) + "'");
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_NE(shown.output.find(R"(C:\Übersicht\ü.exe)"), std::string::npos) << shown.output;
    ProgramRun refused = on_console("show 'Ωmega.exe'");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.output.find("launcher-stamp: Ωmega.exe: cannot open"), std::string::npos)
        << refused.output;

    ProgramRun piped = run_under_wine(test_paths().stamp_exe, {"show", windows_path(launcher)});
    EXPECT_EQ(piped.exit_status, 0);
    EXPECT_EQ(piped.output, stored + "\r\n");
}

struct MachineCodePage {
    const char* name;
    bool japanese;             // code page 932; else 1252
    std::string program;       // where the probe is installed, as typed (UTF-8)
    std::string options;       // typed after the program
    std::string stored;        // the command's bytes in the machine's code page
    std::string program_ansi;  // the program's path in that code page
};

class MachineCodePages : public testing::TestWithParam<MachineCodePage> {};

TEST_P(MachineCodePages, StoresAndStarts)
{
    const MachineCodePage& c = GetParam();
    RecordFolder records(test_folder_name());
    auto environment = c.japanese ? code_page_932(records.environment()) : records.environment();
    install_probe(c.program);
    fs::path launcher = records.path() / "launcher.exe";
    fs::copy_file(test_paths().launcher, launcher);

    ProgramRun set =
        run_under_wine(test_paths().stamp_exe,
                       {"set", windows_path(launcher), c.program + c.options}, environment);
    ASSERT_EQ(set.exit_status, 0) << set.errors;
    EXPECT_EQ(stored_command_of(launcher), c.stored);

    EXPECT_EQ(start_launcher(launcher, "launcher.exe arg", "1", environment), 0);
    auto started = records.wait_for(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].code_page, c.japanese ? 932u : 1252u);
    EXPECT_EQ(started[0].program, c.program_ansi);
    EXPECT_EQ(started[0].line, c.stored + " arg");
}

INSTANTIATE_TEST_SUITE_P(
    StampTool, MachineCodePages,
    testing::Values(
        MachineCodePage{"WesternEuropean", false, R"(C:\Übersicht\ü.exe)", " /ä",
                        "C:\\\xdc"
                        "bersicht\\\xfc.exe /\xe4",
                        "C:\\\xdc"
                        "bersicht\\\xfc.exe"},
        // 表 is 0x95 0x5c: its trail byte is a backslash.
        MachineCodePage{
            "Japanese", true, R"(C:\日本語\表示.exe)", R"( /t:"データ")",
            "C:\\\x93\xfa\x96\x7b\x8c\xea\\\x95\x5c\x8e\xa6.exe /t:\"\x83\x66\x81\x5b\x83\x5e\"",
            "C:\\\x93\xfa\x96\x7b\x8c\xea\\\x95\x5c\x8e\xa6.exe"}),
    case_name);

TEST(StampTool, WindowsToolRefusesWhatTheCodePageCannotHold)
{
    RecordFolder records(test_folder_name());
    fs::path launcher = records.path() / "launcher.exe";
    fs::copy_file(test_paths().launcher, launcher);
    struct Refusal {
        std::string command, options, reason;
    };
    for (const Refusal& r :
         {Refusal{R"(C:\Ωmega\x.exe)", "", "'Ω' (U+03A9), which code page 1252 cannot hold"},
          Refusal{R"(C:\Ωmega\x.exe)", "1252", "'Ω' (U+03A9), which code page 1252 cannot hold"},
          Refusal{R"(C:\¥\x.exe)", "932", "'¥' (U+00A5), which code page 932 cannot hold"}}) {
        SCOPED_TRACE(r.command);
        std::vector<std::string> arguments{"set", windows_path(launcher), r.command};
        if (!r.options.empty()) arguments.insert(arguments.end(), {"--codepage", r.options});
        ProgramRun run = run_under_wine(test_paths().stamp_exe, arguments);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, "launcher-stamp: " + windows_path(launcher) + ": the command holds " +
                                  r.reason + "\r\n");
        EXPECT_EQ(stored_command_of(launcher),
                  R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings")");
    }
}

}  // namespace
