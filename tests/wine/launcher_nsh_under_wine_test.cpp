// Launcher.nsh through its harness (stamp-with-launcher-nsh.nsi), which runs
// its macros on a list of cases, in one run for each code page of the
// machine: each stamping case (tests/support/stamping_cases.h) stamped or
// refused as `launcher-stamp set` does it; its command checked, before the
// launcher is there, with the same outcome; the command read back; a
// command with a backquote written in the script; and the macros in the
// uninstaller, through its own functions.
#include <gtest/gtest.h>

#include "script_harness.h"
#include "wine_test_paths.h"

namespace {

using namespace stamping;
using namespace script_harness;

Harness launcher_nsh(const fs::path& program = LAUNCHER_NSH_HARNESS,
                     const std::vector<std::string>& arguments = {})
{
    return {.program = program,
            .arguments = arguments,
            .cases_variable = "LAUNCHER_NSH_CASES",
            .results_variable = "LAUNCHER_NSH_RESULTS",
            .utf16 = true,
            .gives_reason = false,
            .log = {}};
}

TEST(InstallerScript, RunsTheStampingCasesAsSetDoes)
{
    fs::path root = test_paths().work / test_folder_name();
    std::vector<Entry> entries = entries_for(cases, 1252, root / "1252");
    // The Backquote case's command, written in the harness's script: in a
    // variable, and in the macro's own quotes as $\`.
    entries.push_back(set_entry(case_named("Backquote"), root / "literal", "set-literal"));
    entries.push_back(set_entry(case_named("Backquote"), root / "escaped", "set-escaped"));
    entries.push_back(signed_read_entry(root / "1252" / "Signed" / "Example.exe"));
    // NSIS's own refusal: a command as long as an NSIS string, which the
    // harness reads cut there, as NSIS cuts whatever it reads.
    fs::path full = root / "FullString" / "Example.exe";
    fs::create_directories(full.parent_path());
    write_bytes(full, from().built);
    entries.push_back(
        {"set", full, "C:\\" + std::string(1100, 'a'), false, "set, FullString",
         [full](const Record& record) {
             EXPECT_TRUE(record.refused);
             EXPECT_EQ(record.error,
                       prefix_of(full) +
                           "the command is 1023 characters or longer, the most that an NSIS string "
                           "holds, so it may have been cut short; shorten it");
             EXPECT_TRUE(read_bytes(full) == from().built) << "the launcher was changed";
         }});
    run_harness(launcher_nsh(), entries, 1252);
    run_harness(launcher_nsh(), entries_for(cases, 932, root / "932"), 932);
}

// The uninstaller, which the harness writes, runs the same macros through
// its own functions.
TEST(InstallerScript, WorksInTheUninstaller)
{
    fs::path root = test_paths().work / test_folder_name();
    fs::create_directories(root);
    fs::path uninstaller = root / "uninstall.exe";
    run_harness(launcher_nsh(), {}, 1252,
                {{"LAUNCHER_NSH_UNINSTALLER", windows_path(uninstaller)}});
    ASSERT_TRUE(fs::exists(uninstaller));
    std::vector<Case> some{case_named("WesternEuropean"), case_named("OmegaIn1252"),
                           case_named("UnquotedBlank")};
    // _?= runs it in place, to its end, rather than as a copy of itself.
    run_harness(launcher_nsh(uninstaller, {"/S", "_?=" + windows_path(root)}),
                entries_for(some, 1252, root), 1252);
}

}  // namespace
