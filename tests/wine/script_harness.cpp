/*
 * Runs a batch of requests through an installer script's harness, in one start under Wine, and
 * checks what came back for each. An entry carries both its request and the callback that judges
 * the answer; the list file takes the requests out, the results file brings the records back, and
 * the two are matched by position alone. Launchers are laid out while the entries are built, so
 * the entries must exist before the run, and a read must come after the set that stamps its file.
 */
#include "script_harness.h"

#include <gtest/gtest.h>

#include <fstream>

#include "wine_test_paths.h"

namespace script_harness {

using namespace stamping;

namespace {

const std::string utf8_bom = "\xef\xbb\xbf";

// What the include said, as expect_outcome reads it; LauncherReason, when
// there is one, is LauncherError's reason.
Said said_by(const Record& record, const fs::path& file)
{
    // A harness that gives no reason leaves it unset, and both checks are skipped. When it is set,
    // it must be the error without the file prefix, or empty if nothing was refused.
    if (record.reason && record.refused) {
        EXPECT_EQ(prefix_of(file) + *record.reason, record.error)
            << "LauncherReason is not the reason that LauncherError gives";
    } else if (record.reason) {
        EXPECT_EQ(*record.reason, "");
    }
    if (record.refused) return {true, {record.error}};
    EXPECT_EQ(record.error, "");
    return {false, record.warnings};
}

// The command of `c` checked for a launcher that is not there.
Entry check_entry(const Case& c, const fs::path& root)
{
    // The suffix keeps this folder apart from the one that set_entry lays out for the same case,
    // so its absence after the run shows that the check created nothing.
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
                Said said = said_by(record, file);
                EXPECT_EQ(said.refused, !accepted(c));
                EXPECT_EQ(said.lines, lines);
                EXPECT_FALSE(fs::exists(file.parent_path())) << "the check made a folder";
            }};
}

// The command that `c` stamped, read back.
Entry read_entry(const Case& c, const fs::path& root)
{
    fs::path file = root / c.name / "Example.exe";
    return {
        "read", file, "", false, std::string("read, ") + c.name, [c, file](const Record& record) {
            EXPECT_EQ(said_by(record, file).refused, false) << record.error;
            EXPECT_EQ(record.command, c.command);
            // Warnings given when the command was set must not come again when it is read.
            EXPECT_EQ(record.warnings, std::vector<std::string>{});
        }};
}

}  // namespace

void run_harness(const Harness& harness, const std::vector<Entry>& entries, unsigned code_page,
                 std::map<std::string, std::string> environment)
{
    fs::path list = test_paths().work / ("cases-" + test_folder_name() + ".txt");
    fs::path results = test_paths().work / ("results-" + test_folder_name() + ".txt");
    std::string text;
    // Four lines for each entry, the last one empty unless a file is to be planted.
    for (const Entry& e : entries)
        text += e.function + "\r\n" + windows_path(e.file) + "\r\n" + e.command + "\r\n" +
                (e.plant ? "plant" : "") + "\r\n";
    std::ofstream(list, std::ios::binary)
        << (harness.utf16 ? utf16le_from_utf8(text) : utf8_bom + text);
    // A second run in the same test uses the same file names; results left from the first could
    // pass for this run's.
    fs::remove(results);
    if (!harness.log.empty()) fs::remove(harness.log);
    // merge keeps keys that are already there, so the caller's variables win over the machine's,
    // while the two set below replace whatever was given.
    environment.merge(machine_with_code_page(code_page));
    environment[harness.cases_variable] = windows_path(list);
    environment[harness.results_variable] = windows_path(results);
    ProgramRun run = run_under_wine(harness.program, harness.arguments, environment);
    const std::string log = harness.log.empty() ? "" : "\n" + read_text(harness.log);
    EXPECT_EQ(run.exit_status, 0) << run.errors << log;

    std::string written = read_text(results);
    std::vector<std::string> lines =
        crlf_lines(harness.utf16 ? utf8_from_utf16le(written) : written);
    // The lines that every record has: outcome, error, the reason if given, command, planted file.
    // With 5, the command is at offset 3; with 4, at offset 2.
    const size_t fixed = harness.gives_reason ? 5 : 4;
    std::vector<Record> records;
    for (size_t at = 0; at + fixed <= lines.size();) {
        Record record{lines[at] == "error", lines[at + 1], {}, "", "", {}};
        if (harness.gives_reason) record.reason = lines[at + 2];
        record.command = lines[at + fixed - 2];
        record.planted = lines[at + fixed - 1];
        // Warnings run up to the end marker. With 4 fixed lines and one warning, the marker is at
        // offset 5 and the next record starts at 6.
        for (at += fixed; at < lines.size() && lines[at] != "-- end of case --"; ++at)
            record.warnings.push_back(lines[at]);
        ++at;
        records.push_back(record);
    }
    // Guards the indexing below. It leaves only this function, so the calling test goes on.
    ASSERT_EQ(records.size(), entries.size()) << "the harness did not run every case" << log;
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].trace);
        entries[i].expect(records[i]);
    }
}

const Launchers& from()
{
    static const Launchers built = launchers(test_paths().launcher, RELEASED_LAUNCHERS_DIR);
    return built;
}

std::string prefix_of(const fs::path& file)
{
    return windows_path(file) + ": ";
}

Entry set_entry(const Case& c, const fs::path& root, const std::string& function)
{
    // Shared, because copies of the callback must see the same layout and a const callback could
    // not change its own copy.
    auto laid = std::make_shared<LaidOut>(lay_out(c, root / c.name, from()));
    bool plant = c.before == Before::old_nsis_temporary;
    return {function,
            laid->file,
            c.command,
            plant,
            function + ", " + c.name,
            [c, laid, plant](const Record& record) {
                // The planted file's name is known only after the run, so it joins the layout
                // here, before the outcome is judged.
                if (plant) {
                    ASSERT_NE(record.planted, "") << "the harness planted nothing";
                    laid->planted.push_back(from_windows_path(record.planted));
                }
                expect_outcome(c, *laid, said_by(record, laid->file), prefix_of(laid->file));
            }};
}

std::vector<Entry> entries_for(const std::vector<Case>& all, unsigned code_page,
                               const fs::path& root)
{
    std::vector<Entry> entries;
    for (const Case& c : all) {
        if (c.code_page != code_page) continue;
        // An accepted case that starts with a launcher gives set, check and read, in that order; a
        // refused one has no read.
        entries.push_back(set_entry(c, root));
        if (c.before == Before::launcher) entries.push_back(check_entry(c, root));
        if (accepted(c)) entries.push_back(read_entry(c, root));
    }
    return entries;
}

Entry signed_read_entry(const fs::path& signed_file)
{
    // Lays nothing out: the signed file must already be in place. The signature gives a note among
    // the warnings, not a refusal.
    return {"read", signed_file, "", false, "read, Signed", [signed_file](const Record& record) {
                EXPECT_EQ(said_by(record, signed_file).refused, false) << record.error;
                EXPECT_EQ(record.command, R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings")");
                EXPECT_EQ(record.warnings,
                          std::vector<std::string>{
                              prefix_of(signed_file) +
                              "note: signed with an Authenticode certificate; set and new remove "
                              "the signature only with --force"});
            }};
}

const Case& case_named(const std::string& name)
{
    for (const Case& c : cases)
        if (c.name == name) return c;
    // A misspelt or renamed case fails the test instead of being skipped.
    throw std::logic_error("no case " + name);
}

}  // namespace script_harness
