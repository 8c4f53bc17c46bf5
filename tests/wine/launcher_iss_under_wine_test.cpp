// Launcher.iss through its harness (stamp-with-launcher-iss.iss), a Setup
// that installs nothing, run very silently once for each code page of the
// machine: each stamping case (tests/support/stamping_cases.h) stamped or
// refused as `launcher-stamp set` does it, LauncherError and LauncherReason
// saying why; its command checked, before the launcher is there, with the
// same outcome; the command read back; a command that holds a NUL,
// refused by Launcher.iss itself. Every case of the table runs: the
// harness plants the file of the user's at FILE.launcher-nsh-PID.tmp with
// the PID of its own process, which calls the DLL, as Launcher.nsh's
// harness does.
#include <gtest/gtest.h>

#include "script_harness.h"
#include "wine_test_paths.h"

namespace {

using namespace stamping;
using namespace script_harness;

TEST(InstallerInnoScript, RunsTheStampingCasesAsSetDoes)
{
    fs::path root = test_paths().work / test_folder_name();
    fs::create_directories(root);
    const Harness launcher_iss{.program = LAUNCHER_ISS_HARNESS,
                               .arguments = {"/VERYSILENT", "/SUPPRESSMSGBOXES",
                                             "/LOG=" + windows_path(root / "setup.log")},
                               .cases_variable = "LAUNCHER_ISS_CASES",
                               .results_variable = "LAUNCHER_ISS_RESULTS",
                               .utf16 = false,
                               .gives_reason = true,
                               .log = root / "setup.log"};
    std::vector<Entry> entries = entries_for(cases, 1252, root / "1252");
    entries.push_back(signed_read_entry(root / "1252" / "Signed" / "Example.exe"));
    // Launcher.iss's own refusal: a command that holds a NUL, where the DLL
    // would take it to end, given by the harness's script.
    const std::string command = app + " -q";
    for (const std::string function : {"set-nul", "check-nul"}) {
        fs::path file = root / function / "Example.exe";
        fs::create_directories(file.parent_path());
        write_bytes(file, from().built);
        entries.push_back({function, file, command, false, function, [file](const Record& record) {
                               const std::string reason =
                                   "the command holds a NUL character at character 34, which "
                                   "would end it there; remove it";
                               EXPECT_TRUE(record.refused);
                               EXPECT_EQ(record.error, prefix_of(file) + reason);
                               EXPECT_EQ(record.reason, reason);
                               EXPECT_TRUE(read_bytes(file) == from().built)
                                   << "the launcher was changed";
                           }});
    }
    run_harness(launcher_iss, entries, 1252);
    run_harness(launcher_iss, entries_for(cases, 932, root / "932"), 932);

    // Nothing is left to uninstall: no uninstaller in the Windows folder,
    // where Setup puts it when it has no folder of its own, and no entry for
    // it in the registry, in either install mode's root.
    for (const auto& entry : fs::directory_iterator(in_prefix(R"(C:\windows)")))
        EXPECT_NE(entry.path().filename().string().rfind("unins", 0), 0u) << entry.path();
    for (const char* key : {"HKCU", "HKLM"}) {
        const std::string uninstall_entry =
            std::string(key) +
            R"(\Software\Microsoft\Windows\CurrentVersion\Uninstall\LauncherIssCases_is1)";
        ProgramRun query = run_under_wine("reg", {"query", uninstall_entry});
        EXPECT_EQ(query.exit_status, 1) << uninstall_entry << " is there: " << query.output;
    }
}

}  // namespace
