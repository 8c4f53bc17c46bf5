// The real launcher.exe, under Wine: the command line its program
// receives, the show state, the exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "case_name.h"
#include "independent_pe.h"
#include "pe_edits.h"
#include "wine_session.h"

namespace {

using namespace std::string_literals;

using independent::default_command;
const std::string default_program = R"(C:\Kestrelyn\Kestrl32.exe)";
constexpr unsigned startf_useshowwindow = 1;

fs::path launcher_under_test()
{
    return test_paths().launcher;
}

// A copy of the launcher under test in `folder`, with its area replaced by
// `area` (padded with '#', no NUL added).
fs::path patched_launcher(const fs::path& folder, const std::string& area)
{
    independent::Bytes file = read_bytes(launcher_under_test());
    independent::Bytes bytes(area.begin(), area.end());
    bytes.resize(independent::area_size, '#');
    pe_edits::put_area(file, bytes);
    fs::path copy = folder / "launcher.exe";
    write_bytes(copy, file);
    return copy;
}

struct Case {
    const char* name;
    std::string line;                 // the launcher's own raw command line
    std::string show;                 // its show state, or "none"
    std::optional<std::string> tail;  // the expected tail; none: nothing started
};

class DefaultLauncher : public testing::TestWithParam<Case> {};

TEST_P(DefaultLauncher, Starts)
{
    const Case& c = GetParam();
    RecordFolder records(test_folder_name());
    int status = start_launcher(launcher_under_test(), c.line, c.show, records.environment());
    if (!c.tail) {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(records.now().empty());
        return;
    }
    EXPECT_EQ(status, 0);
    auto started = records.wait_for(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, default_program);
    EXPECT_EQ(started[0].line, default_command + " " + *c.tail);
    EXPECT_EQ(started[0].flags, startf_useshowwindow);
    EXPECT_EQ(started[0].show, 5u);
    EXPECT_EQ(started[0].code_page, 1252u);
    expect_windows_version(started[0]);
}

// The cases that every Windows version runs.
INSTANTIATE_TEST_SUITE_P(
    Core, DefaultLauncher,
    testing::Values(Case{"NoArguments", "launcher.exe", "1", ""},
                    Case{"PlainArguments", "launcher.exe a.txt b.txt", "1", "a.txt b.txt"},
                    Case{"QuotedNameWithBlanks",
                         R"("C:\My Tools\launcher.exe"   one  "two three"  )", "1",
                         R"(one  "two three"  )"},
                    Case{"QuoteNeverClosed", R"("C:\My Tools\launcher.exe x y)", "1", ""},
                    Case{"Hidden", "launcher.exe x", "0", "x"},
                    Case{"LongestTailStartedWhole", "launcher.exe " + std::string(1451, 'a'), "1",
                         std::string(1451, 'a')},
                    Case{"TooLongTailStartsNothing", "launcher.exe " + std::string(1452, 'a'), "1",
                         std::nullopt}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    CommandLines, DefaultLauncher,
    testing::Values(Case{"EmptyQuotedName", R"(""  x y)", "1", "x y"},
                    Case{"LineBeginsWithBlank", "  a b", "1", "a b"},
                    Case{"ControlBytesAfterName", "launcher.exe\t\x01 arg", "1", "arg"},
                    Case{"HighBytesInUnquotedName", "launch\xe9\xff\x80.exe arg", "1", "arg"},
                    Case{"QuotesAndSecondOption", R"(launcher.exe /n:"Other settings" "x y")", "1",
                         R"(/n:"Other settings" "x y")"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(ShowStates, DefaultLauncher,
                         testing::Values(Case{"Minimised", "launcher.exe x", "6", "x"},
                                         Case{"ShownMinimised", "launcher.exe x", "2", "x"},
                                         Case{"NoShowStateGiven", "launcher.exe x", "none", "x"}),
                         case_name);

TEST(StoredCommand, MissingProgramExits1AndStartsNothing)
{
    RecordFolder records(test_folder_name());
    fs::path launcher =
        patched_launcher(records.path(), R"(C:\Kestrelyn\Missing.exe /n:x)"s + '\0');
    EXPECT_EQ(start_launcher(launcher, "launcher.exe a", "1", records.environment()), 1);
    EXPECT_TRUE(records.now().empty());
}

TEST(StoredCommand, AreaWithoutNulStartsNothing)
{
    RecordFolder records(test_folder_name());
    fs::path launcher = patched_launcher(records.path(), default_command + " ");
    EXPECT_EQ(start_launcher(launcher, "launcher.exe a", "1", records.environment()), 1);
    EXPECT_TRUE(records.now().empty());
}

TEST(StoredCommand, CommandOf1050BytesIsStartedWhole)
{
    RecordFolder records(test_folder_name());
    std::string command = default_program + " " + std::string(independent::capacity - 26, 'x');
    ASSERT_EQ(command.size(), independent::capacity);
    fs::path launcher = patched_launcher(records.path(), command + '\0');
    EXPECT_EQ(start_launcher(launcher, "launcher.exe t", "1", records.environment()), 0);
    auto started = records.wait_for(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].line, command + " t");
}

// With no stored command the line is " probe2.exe arg": the program is
// whatever the tail names, here a probe beside the launcher. Wine finds a
// program named like the line's first word, blank included, and hands it
// that name in quotes; Windows passes the line on unchanged. The exact line
// given to WinExec is checked by the native tests.
TEST(StoredCommand, EmptyCommandStartsWhatTheTailNames)
{
    RecordFolder records(test_folder_name());
    fs::path launcher = patched_launcher(records.path(), std::string(1, '\0'));
    fs::copy_file(test_paths().probe, records.path() / " probe2.exe");
    EXPECT_EQ(start_launcher(launcher, "launcher.exe probe2.exe arg", "1", records.environment()),
              0);
    auto started = records.wait_for(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, windows_path(records.path() / " probe2.exe"));
    EXPECT_EQ(started[0].line, R"(" probe2.exe" arg)");
}

TEST(StartedProgram, RunsOnAfterTheLauncherHasEnded)
{
    RecordFolder records(test_folder_name());
    fs::path release = records.path() / "release";
    auto environment = records.environment();
    environment["PROBE_HOLD"] = windows_path(release);
    EXPECT_EQ(start_launcher(launcher_under_test(), "launcher.exe x", "1", environment), 0);
    // The launcher has ended; its program is still waiting to be released.
    auto started = records.wait_for(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].line, default_command + " x");
    EXPECT_FALSE(records.holds_file_starting("done-"));
    std::ofstream(release).put('\n');
    EXPECT_TRUE(wait_until([&] { return records.holds_file_starting("done-"); }));
}

// 50 launchers started at once each start their own program: no start is
// lost and no command line is mixed with another's.
TEST(Load, FiftyLaunchersAtOnce)
{
    RecordFolder records(test_folder_name());
    ProgramRun run = run_under_wine(
        test_paths().driver,
        {windows_path(launcher_under_test()), "1", to_hex("launcher.exe load"), "50"},
        records.environment());
    ASSERT_EQ(run.exit_status, 0);
    std::string all_started;
    for (int i = 0; i < 50; ++i) all_started += "0\r\n";
    EXPECT_EQ(run.output, all_started);

    auto started = records.wait_for(50);
    ASSERT_EQ(started.size(), 50u);
    std::set<std::string> lines, expected;
    for (const ProbeRecord& record : started) {
        lines.insert(record.line);
        EXPECT_EQ(record.show, 5u);
    }
    for (int i = 0; i < 50; ++i) expected.insert(default_command + " load " + std::to_string(i));
    EXPECT_EQ(lines, expected);
}

// A launcher given its command by launcher-stamp, native or for Windows,
// starts exactly that command with its arguments appended.
TEST(Stamped, StartsTheStampedCommandWithArgumentsAppended)
{
    const std::string command = R"("C:\Kestrelyn\Kestrl32.exe" /mode:"x y" --flag)";
    for (bool through_windows_tool : {false, true}) {
        SCOPED_TRACE(through_windows_tool ? "launcher-stamp.exe" : "launcher-stamp");
        RecordFolder records(test_folder_name());
        fs::path launcher = records.path() / "launcher.exe";
        fs::copy_file(launcher_under_test(), launcher);
        fs::path command_file = records.path() / "command.txt";
        std::ofstream(command_file, std::ios::binary) << command << "\r\n";
        ProgramRun stamped =
            through_windows_tool
                ? run_under_wine(
                      test_paths().stamp_exe,
                      {"set", windows_path(launcher), "--command-file", windows_path(command_file)})
                : run_program({test_paths().stamp.string(), "set", launcher.string(),
                               "--command-file", command_file.string()},
                              records.path());
        ASSERT_EQ(stamped.exit_status, 0);
        EXPECT_EQ(start_launcher(launcher, R"(launcher.exe a  "b c")", "1", records.environment()),
                  0);
        auto started = records.wait_for(1);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].line, command + R"( a  "b c")");
        EXPECT_EQ(started[0].show, 5u);
    }
}

// Signed with osslsigncode and a certificate made for this test, the
// launcher starts its program as the unsigned one does.
TEST(Signed, SignedLauncherStartsItsProgram)
{
    RecordFolder records(test_folder_name());
    const fs::path& folder = records.path();
    ProgramRun made =
        run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     (folder / "key.pem").string(), "-out", (folder / "certificate.pem").string(),
                     "-days", "2", "-subj", "/CN=launcher test"},
                    folder);
    ASSERT_EQ(made.exit_status, 0) << made.errors;
    fs::path launcher = folder / "signed.exe";
    ProgramRun signing =
        run_program({"osslsigncode", "sign", "-certs", (folder / "certificate.pem").string(),
                     "-key", (folder / "key.pem").string(), "-in", launcher_under_test().string(),
                     "-out", launcher.string()},
                    folder);
    ASSERT_EQ(signing.exit_status, 0) << signing.output << signing.errors;
    fs::remove(folder / "key.pem");

    EXPECT_EQ(start_launcher(launcher, "signed.exe a b", "1", records.environment()), 0);
    auto started = records.wait_for(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].line, default_command + " a b");
}

// Shift-JIS text, whose trail bytes include '\\' (0x5c), reaches the
// started program byte for byte when the ANSI code page is 932. (A trail
// byte that is a double quote cannot reach the launcher under Wine, whose
// ANSI command line is made from a Unicode one; that rule is tested
// natively.)
TEST(CodePage932, DoubleByteNamesAndArgumentsPassUnchanged)
{
    struct DoubleByteCase {
        std::string line, tail;
    };
    for (const DoubleByteCase& c :
         {DoubleByteCase{"\x95\x5c\x83\x5c.exe \x95\x5c \"\x83\x5c x\"", "\x95\x5c \"\x83\x5c x\""},
          DoubleByteCase{"\"C:\\\x95\x5c dir\\\x83\x5c.exe\"  \x83\x5c\x95\x5c a",
                         "\x83\x5c\x95\x5c a"}}) {
        SCOPED_TRACE(to_hex(c.line));
        RecordFolder records(test_folder_name());
        auto environment = records.environment();
        environment["LC_ALL"] = "ja_JP.UTF-8";
        environment["LOCPATH"] = test_paths().locales.string();
        EXPECT_EQ(start_launcher(launcher_under_test(), c.line, "1", environment), 0);
        auto started = records.wait_for(1);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].code_page, 932u);
        EXPECT_EQ(started[0].line, default_command + " " + c.tail);
    }
}

}  // namespace
