// launcher-stamp.dll called as an installer calls it, through the DLL
// caller (testprograms/dll-caller.cpp), one run for each code page of the
// machine: the stamping cases (tests/support/stamping_cases.h), each
// stamped or refused as `launcher-stamp set` does it; and the calls that
// go wrong, null pointers, short buffers and unknown code pages, which
// never write past a buffer.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "installer_support.h"
#include "stamping_runner.h"
#include "wine_test_paths.h"

namespace {

using namespace stamping;

const fs::path caller = fs::path(TESTPROGRAMS_DIR) / "dll-caller.exe";

// What the caller wrote of a call.
struct Answer {
    int result = -1;
    std::string message;  // UTF-8; "unterminated" or "-" as the caller wrote them
    std::string command;
    fs::path planted;
    bool intact = false;
};

// A call, as the caller's list has it, and the check of its answer.
struct Call {
    std::string function;                      // set, check or read
    std::optional<std::string> file, command;  // UTF-8; none: a null pointer
    unsigned code_page = 0;
    std::optional<unsigned> command_chars, message_chars;  // none: a null pointer
    bool plant = false;
    std::string trace;
    std::function<void(const Answer&)> expect;
};

std::string hex_of(const std::optional<std::string>& units)
{
    return units ? to_hex(*units) : "-";
}

std::string u16(const std::string& utf8)
{
    return utf16le_from_utf8(utf8);
}

std::string decoded(const std::string& field)
{
    return field == "-" || field == "unterminated" ? field : utf8_from_utf16le(from_hex(field));
}

void call_dll(const std::vector<Call>& calls, unsigned code_page)
{
    fs::path folder = test_paths().work / ("calls-" + test_folder_name());
    fs::create_directories(folder);
    std::ofstream(folder / "planted.txt", std::ios::binary) << planted_content;
    std::string list;
    auto number = [](const std::optional<unsigned>& n) { return n ? std::to_string(*n) : "-"; };
    for (const Call& c : calls)
        list += c.function + "\t" + hex_of(c.file) + "\t" + hex_of(c.command) + "\t" +
                std::to_string(c.code_page) + "\t" + number(c.command_chars) + "\t" +
                number(c.message_chars) + "\t" + (c.plant ? "plant" : "-") + "\n";
    std::ofstream(folder / "calls.txt", std::ios::binary) << list;
    fs::remove(folder / "answers.txt");
    ProgramRun run = run_under_wine(caller,
                                    {windows_path(STAMP_DLL), windows_path(folder / "calls.txt"),
                                     windows_path(folder / "answers.txt")},
                                    machine_with_code_page(code_page));
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    std::vector<std::string> lines = lines_of(read_text(folder / "answers.txt"));
    ASSERT_EQ(lines.size(), calls.size()) << "the caller did not make every call";
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].trace);
        std::vector<std::string> field;
        for (size_t at = 0, end; at <= lines[i].size(); at = end + 1) {
            end = std::min(lines[i].find('\t', at), lines[i].size());
            field.push_back(lines[i].substr(at, end - at));
        }
        ASSERT_EQ(field.size(), 5u) << lines[i];
        Answer answer{std::stoi(field[0]), decoded(field[1]), decoded(field[2]),
                      field[3] == "-" ? fs::path() : from_windows_path(decoded(field[3])),
                      field[4] == "intact"};
        EXPECT_TRUE(answer.intact) << "the DLL wrote past the end of a buffer";
        calls[i].expect(answer);
    }
}

const Launchers& from()
{
    static const Launchers built = launchers(test_paths().launcher, RELEASED_LAUNCHERS_DIR);
    return built;
}

Said said_by(const Answer& answer)
{
    EXPECT_TRUE(answer.result == 0 || answer.result == 1)
        << answer.result << ": " << answer.message;
    return {answer.result == 1, crlf_lines(answer.message)};
}

TEST(InstallerDll, RunsTheStampingCasesAsSetDoes)
{
    fs::path root = test_paths().work / test_folder_name();
    for (unsigned code_page : {1252u, 932u}) {
        SCOPED_TRACE("code page " + std::to_string(code_page));
        std::vector<Call> calls;
        for (const Case& c : cases) {
            if (c.code_page != code_page) continue;
            auto laid = std::make_shared<LaidOut>(
                lay_out(c, root / std::to_string(code_page) / c.name, from()));
            bool plant = c.before == Before::old_nsis_temporary;
            Call call{
                "set", u16(windows_path(laid->file)), u16(c.command), 0, {}, 1024, plant, c.name,
                {}};
            call.expect = [c, laid, plant](const Answer& answer) {
                if (plant) laid->planted.push_back(answer.planted);
                expect_outcome(c, *laid, said_by(answer),
                               "launcher-stamp: " + windows_path(laid->file) + ": ");
            };
            calls.push_back(call);
        }
        call_dll(calls, code_page);
    }
}

// The DLL's own answers to calls that go wrong, each without a word from
// the commands; and short buffers, which it fills no further than their
// end, NUL included.
TEST(InstallerDll, AnswersBadCallsAndShortBuffers)
{
    fs::path root = test_paths().work / test_folder_name();
    fs::create_directories(root);
    const fs::path launcher = root / "Example.exe";
    write_bytes(launcher, from().built);
    const std::string file = windows_path(launcher);
    const std::string command = R"("C:\Program Files\App\app.exe" -q)";
    auto answered = [](int result, const std::string& message) {
        return [result, message](const Answer& answer) {
            EXPECT_EQ(answer.result, result);
            EXPECT_EQ(answer.message, message);
        };
    };
    const std::string stored_default = R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings")";
    const std::string omega = "launcher-stamp: " + file +
                              ": the command holds 'Ω' (U+03A9), which code page 1252 cannot hold";
    const std::string clef_before = "launcher-stamp: " + file + ": the command holds '";
    const std::string lone_surrogate("\x00\xd8", 2);
    // 表 is held by code page 932, named in the call, not by the machine's 1252.
    const fs::path japanese = root / "Japanese.exe";
    write_bytes(japanese, from().built);

    auto call = [](std::string function, std::optional<std::string> name,
                   std::optional<std::string> text, std::optional<unsigned> message_chars,
                   std::string trace, std::function<void(const Answer&)> expect) {
        return Call{function, name, text, 0, {}, message_chars, false, trace, expect};
    };
    std::vector<Call> calls{
        call("set", {}, u16(command), 200, "no file",
             answered(2, "launcher-stamp: no file name was given (a null pointer)")),
        call("set", u16(file), {}, 200, "no command",
             answered(2, "launcher-stamp: no command was given (a null pointer)")),
        call("check", u16(file), u16(command), {}, "no message buffer", answered(2, "-")),
        call("set", u16(file), u16(command), 0, "a message buffer of 0",
             answered(2, "unterminated")),
        call("set", u16(""), u16(command), 200, "an empty file name",
             answered(2, "launcher-stamp: the file name is empty; give a file name")),
        call("set", u16(file), u16("C:\\") + lone_surrogate, 200, "a lone surrogate",
             answered(2, "launcher-stamp: the command is not valid Unicode")),
        call("read", u16(file), {}, 200, "no command buffer",
             answered(2, "launcher-stamp: no buffer was given for the command")),
        // Cut, and NUL-terminated within the buffer.
        call("set", u16(file), u16(R"("C:\Ωmega\app.exe")"), 20, "a message cut",
             answered(1, omega.substr(0, 19))),
        // Cut before the pair of 𝄞 rather than after its first half.
        call("set", u16(file), u16(R"("C:\𝄞\app.exe")"), unsigned(u16(clef_before).size() / 2 + 2),
             "a message cut at a pair", answered(1, clef_before)),
    };
    Call unknown_code_page = call(
        "set", u16(file), u16(command), 300, "code page 437",
        answered(2,
                 "launcher-stamp: code page 437 is not one that launcher-stamp knows; it knows "
                 "874, 932, 936, 949, 950, 1250 to 1258, and 65001 (UTF-8), or 0 for the "
                 "machine's own"));
    unknown_code_page.code_page = 437;
    calls.push_back(unknown_code_page);
    Call one_short = call("read", u16(file), {}, 300, "a command buffer one short",
                          answered(1, "launcher-stamp: " + file +
                                          ": its command is 47 characters long, and the buffer "
                                          "given for it holds 46 and its NUL"));
    one_short.command_chars = 47;
    calls.push_back(one_short);
    Call long_enough = call("read", u16(file), {}, 300, "a command buffer just long enough",
                            [&](const Answer& answer) {
                                EXPECT_EQ(answer.result, 0) << answer.message;
                                EXPECT_EQ(answer.command, stored_default);
                                EXPECT_EQ(answer.message, "");
                            });
    long_enough.command_chars = 48;
    calls.push_back(long_enough);
    Call named_code_page = call(
        "set", u16(windows_path(japanese)), u16(R"("C:\表\app.exe")"), 300, "code page 932 named",
        [&](const Answer& answer) {
            EXPECT_EQ(answer.result, 0) << answer.message;
            EXPECT_TRUE(read_bytes(japanese) == stamped(from().built, "\"C:\\\x95\x5c\\app.exe\""))
                << "not stamped in code page 932";
        });
    named_code_page.code_page = 932;
    calls.push_back(named_code_page);
    call_dll(calls, 1252);
    EXPECT_TRUE(read_bytes(launcher) == from().built) << "a bad call changed the launcher";
}

}  // namespace
