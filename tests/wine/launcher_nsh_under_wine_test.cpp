// Launcher.nsh through its harness (stamp-with-launcher-nsh.nsi), which runs
// its macros on a list of cases, in one run for each code page of the
// machine: each stamping case (tests/support/stamping_cases.h) stamped or
// refused as `launcher-stamp set` does it; its command checked, before the
// launcher is there, with the same outcome; the command read back; a
// command with a backquote written in the script; and the macros in the
// uninstaller, through its own functions.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "installer_support.h"
#include "stamping_runner.h"
#include "wine_test_paths.h"

namespace {

using namespace stamping;

// What the harness wrote of one run of a macro.
struct Record {
    bool error = false;
    std::string launcher_error, command, planted;
    std::vector<std::string> warnings;
};

// One run of a macro, as the harness's list has it, and the check of its
// record.
struct Entry {
    std::string macro;  // set, check, read, set-literal or set-escaped
    fs::path file;
    std::string command;  // UTF-8
    bool plant = false;   // a file of the user's at FILE.launcher-nsh-PID.tmp
    std::string trace;
    std::function<void(const Record&)> expect;
};

void run_harness(const fs::path& program, const std::vector<std::string>& arguments,
                 const std::vector<Entry>& entries, unsigned code_page,
                 std::map<std::string, std::string> environment = {})
{
    fs::path list = test_paths().work / ("cases-" + test_folder_name() + ".txt");
    fs::path results = test_paths().work / ("results-" + test_folder_name() + ".txt");
    std::string text;
    for (const Entry& e : entries)
        text += e.macro + "\r\n" + windows_path(e.file) + "\r\n" + e.command + "\r\n" +
                (e.plant ? "plant" : "") + "\r\n";
    std::ofstream(list, std::ios::binary) << utf16le_from_utf8(text);
    fs::remove(results);
    environment.merge(machine_with_code_page(code_page));
    environment["LAUNCHER_NSH_CASES"] = windows_path(list);
    environment["LAUNCHER_NSH_RESULTS"] = windows_path(results);
    ProgramRun run = run_under_wine(program, arguments, environment);
    EXPECT_EQ(run.exit_status, 0) << run.errors;

    std::vector<std::string> lines = crlf_lines(utf8_from_utf16le(read_bytes(results)));
    std::vector<Record> records;
    for (size_t at = 0; at + 4 <= lines.size();) {
        Record record{lines[at] == "error", lines[at + 1], lines[at + 2], lines[at + 3], {}};
        for (at += 4; at < lines.size() && lines[at] != "-- end of case --"; ++at)
            record.warnings.push_back(lines[at]);
        ++at;
        records.push_back(record);
    }
    ASSERT_EQ(records.size(), entries.size()) << "the harness did not run every case";
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].trace);
        entries[i].expect(records[i]);
    }
}

// What the macros said, as expect_outcome reads it.
Said said_by(const Record& record)
{
    if (record.error) return {true, {record.launcher_error}};
    EXPECT_EQ(record.launcher_error, "");
    return {false, record.warnings};
}

std::string prefix_of(const fs::path& file)
{
    return windows_path(file) + ": ";
}

const Launchers& from()
{
    static const Launchers built = launchers(test_paths().launcher, RELEASED_LAUNCHERS_DIR);
    return built;
}

// `c` stamped by `macro` in a folder of its own under `root`.
Entry set_entry(const Case& c, const fs::path& root, const std::string& macro = "set")
{
    auto laid = std::make_shared<LaidOut>(lay_out(c, root / c.name, from()));
    bool plant = c.before == Before::old_nsis_temporary;
    return {macro,
            laid->file,
            c.command,
            plant,
            macro + ", " + c.name,
            [c, laid, plant](const Record& record) {
                if (plant) {
                    ASSERT_NE(record.planted, "") << "the harness planted nothing";
                    laid->planted.push_back(from_windows_path(record.planted));
                }
                expect_outcome(c, *laid, said_by(record), prefix_of(laid->file));
            }};
}

// The command of `c` checked for a launcher that is not there.
Entry check_entry(const Case& c, const fs::path& root)
{
    fs::path file = root / (c.name + std::string("Check")) / "Example.exe";
    return {"check",
            file,
            c.command,
            false,
            std::string("check, ") + c.name,
            [c, file](const Record& record) {
                std::vector<std::string> lines;
                if (!accepted(c)) lines.push_back(prefix_of(file) + c.reason);
                for (const std::string& warning : c.warnings)
                    lines.push_back(prefix_of(file) + "warning: " + warning);
                Said said = said_by(record);
                EXPECT_EQ(said.refused, !accepted(c));
                EXPECT_EQ(said.lines, lines);
                EXPECT_FALSE(fs::exists(file.parent_path())) << "the check made a folder";
            }};
}

// The command that `c` stamped, read back.
Entry read_entry(const Case& c, const fs::path& root)
{
    return {"read",
            root / c.name / "Example.exe",
            "",
            false,
            std::string("read, ") + c.name,
            [c](const Record& record) {
                EXPECT_FALSE(record.error) << record.launcher_error;
                EXPECT_EQ(record.command, c.command);
                EXPECT_EQ(record.warnings, std::vector<std::string>{});
            }};
}

// Each case of `code_page` stamped, then its command checked for a launcher
// not yet there and, when stamped, read back.
std::vector<Entry> entries_for(const std::vector<Case>& all, unsigned code_page,
                               const fs::path& root)
{
    std::vector<Entry> entries;
    for (const Case& c : all) {
        if (c.code_page != code_page) continue;
        entries.push_back(set_entry(c, root));
        if (c.before == Before::launcher) entries.push_back(check_entry(c, root));
        if (accepted(c)) entries.push_back(read_entry(c, root));
    }
    return entries;
}

const Case& case_named(const std::string& name)
{
    for (const Case& c : cases)
        if (c.name == name) return c;
    throw std::logic_error("no case " + name);
}

TEST(InstallerScript, RunsTheStampingCasesAsSetDoes)
{
    fs::path root = test_paths().work / test_folder_name();
    std::vector<Entry> entries = entries_for(cases, 1252, root / "1252");
    // The Backquote case's command, written in the harness's script: in a
    // variable, and in the macro's own quotes as $\`.
    entries.push_back(set_entry(case_named("Backquote"), root / "literal", "set-literal"));
    entries.push_back(set_entry(case_named("Backquote"), root / "escaped", "set-escaped"));
    // A signed launcher's command, with the note that show gives.
    fs::path signed_file = root / "1252" / "Signed" / "Example.exe";
    entries.push_back(
        {"read", signed_file, "", false, "read, Signed", [&](const Record& record) {
             EXPECT_FALSE(record.error) << record.launcher_error;
             EXPECT_EQ(record.command, R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings")");
             EXPECT_EQ(
                 record.warnings,
                 std::vector<std::string>{prefix_of(signed_file) +
                                          "note: signed with an Authenticode certificate; set and "
                                          "new remove the signature only with --force"});
         }});
    // NSIS's own refusal: a command as long as an NSIS string, which the
    // harness reads cut there, as NSIS cuts whatever it reads.
    fs::path full = root / "FullString" / "Example.exe";
    fs::create_directories(full.parent_path());
    write_file(full, from().built);
    entries.push_back(
        {"set", full, "C:\\" + std::string(1100, 'a'), false, "set, FullString",
         [full](const Record& record) {
             EXPECT_TRUE(record.error);
             EXPECT_EQ(record.launcher_error,
                       prefix_of(full) +
                           "the command is 1023 characters or longer, the most that an NSIS string "
                           "holds, so it may have been cut short; shorten it");
             EXPECT_TRUE(read_file(full) == from().built) << "the launcher was changed";
         }});
    run_harness(LAUNCHER_NSH_HARNESS, {}, entries, 1252);
    run_harness(LAUNCHER_NSH_HARNESS, {}, entries_for(cases, 932, root / "932"), 932);
}

// The uninstaller, which the harness writes, runs the same macros through
// its own functions.
TEST(InstallerScript, WorksInTheUninstaller)
{
    fs::path root = test_paths().work / test_folder_name();
    fs::create_directories(root);
    fs::path uninstaller = root / "uninstall.exe";
    run_harness(LAUNCHER_NSH_HARNESS, {}, {}, 1252,
                {{"LAUNCHER_NSH_UNINSTALLER", windows_path(uninstaller)}});
    ASSERT_TRUE(fs::exists(uninstaller));
    std::vector<Case> some{case_named("WesternEuropean"), case_named("OmegaIn1252"),
                           case_named("UnquotedBlank")};
    // _?= runs it in place, to its end, rather than as a copy of itself.
    run_harness(uninstaller, {"/S", "_?=" + windows_path(root)}, entries_for(some, 1252, root),
                1252);
}

}  // namespace
