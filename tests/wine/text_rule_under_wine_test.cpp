// launcher-stamp.exe on the characters and bytes where glibc's tables and
// Windows' differ: it decides as launcher-stamp does on Linux (tests/stamp
// runs the same table there).
#include <gtest/gtest.h>

#include <fstream>

#include "case_name.h"
#include "core/launcher_image.h"
#include "text_rule_cases.h"
#include "wine_session.h"

namespace {

// A copy of the launcher in a folder of the test's own.
fs::path fresh_launcher()
{
    fs::path folder = test_paths().work / test_folder_name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(test_paths().launcher, folder / "launcher.exe");
    return folder / "launcher.exe";
}

class TypedTexts : public testing::TestWithParam<TypedText> {};

TEST_P(TypedTexts, AreDecidedAsOnLinux)
{
    const TypedText& t = GetParam();
    fs::path launcher = fresh_launcher();
    std::string before = stored_command_of(launcher);
    ProgramRun run = run_under_wine(
        test_paths().stamp_exe, {"set", windows_path(launcher), t.text, "--codepage", t.code_page});
    if (t.stored.empty()) {
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors,
                  "launcher-stamp: " + windows_path(launcher) + ": " + t.reason + "\r\n");
        EXPECT_EQ(stored_command_of(launcher), before);
    } else {
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(stored_command_of(launcher), t.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(StampTool, TypedTexts, testing::ValuesIn(typed_texts), case_name);

class ReadBytesCases : public testing::TestWithParam<ReadBytes> {};

TEST_P(ReadBytesCases, AreShownAsOnLinux)
{
    const ReadBytes& r = GetParam();
    fs::path launcher = fresh_launcher();
    fs::path command_file = launcher.parent_path() / "command.txt";
    std::ofstream(command_file, std::ios::binary) << r.bytes;
    ASSERT_EQ(run_program({test_paths().stamp.string(), "set", launcher.string(), "--command-file",
                           command_file.string()},
                          launcher.parent_path())
                  .exit_status,
              0);
    ProgramRun run = run_under_wine(test_paths().stamp_exe,
                                    {"show", windows_path(launcher), "--codepage", r.code_page});
    if (r.text.empty()) {
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors,
                  "launcher-stamp: " + windows_path(launcher) + ": " + r.reason + "\r\n");
    } else {
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.output, r.text + "\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(StampTool, ReadBytesCases, testing::ValuesIn(read_bytes_cases), case_name);

}  // namespace
