#include "launch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "case_name.h"
#include "independent_pe.h"
#include "kernel32_standin.h"
#include "stored_command.h"

namespace {

using independent::default_command;

struct TailCase {
    const char* name;
    std::string line;  // may hold bytes after its NUL, which must not be read
    std::string lead_bytes;
    std::string tail;
};

class ArgumentTail : public testing::TestWithParam<TailCase> {};

TEST_P(ArgumentTail, FollowsTheName)
{
    const TailCase& c = GetParam();
    kernel32 = {};
    for (char byte : c.lead_bytes) kernel32.lead_bytes.set(static_cast<unsigned char>(byte));
    std::string line = c.line + '\0';
    const char* tail = argument_tail(line.c_str());
    EXPECT_EQ(std::string(tail), c.tail);
    EXPECT_GE(tail, line.c_str());
    EXPECT_LE(tail, line.c_str() + std::strlen(line.c_str()));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Rules, ArgumentTail,
    testing::Values(
        TailCase{"NoArguments", "launcher.exe", "", ""}, TailCase{"EmptyLine", "", "", ""},
        TailCase{"OneArgument", "launcher.exe a.txt", "", "a.txt"},
        TailCase{"BlanksBetweenAndAfterKept", "launcher.exe  a  b  ", "", "a  b  "},
        TailCase{"OnlyBlanksAfterName", "launcher.exe   ", "", ""},
        TailCase{"QuotedNameWithBlanks", R"("C:\My Tools\launcher.exe"   one  "two three"  )", "",
                 R"(one  "two three"  )"},
        TailCase{"ClosingQuoteEndsNameWithoutBlank", R"("C:\x"y z)", "", "y z"},
        TailCase{"EmptyQuotedName", R"(""  x y)", "", "x y"},
        TailCase{"QuoteNeverClosed", R"("C:\a b\launcher.exe x y)", "", ""},
        TailCase{"LineBeginsWithBlank", "  a b", "", "a b"},
        TailCase{"ControlBytesEndNameAndAreSkipped", "launcher.exe\t\x01\x1f arg", "", "arg"},
        TailCase{"HighBytesBelongToUnquotedName", "launch\xe9\xff\x80.exe arg", "", "arg"},
        TailCase{"QuoteInsideUnquotedName", R"(launch"er a.exe b)", "", "a.exe b"},
        TailCase{"QuotesAndSecondOptionKept", R"(launcher.exe /n:"Other" "x")", "",
                 R"(/n:"Other" "x")"},
        // 0x81 stands for a DBCS lead byte: the quote after it is its trail
        // byte and does not close the name.
        TailCase{"TrailByteIsNotTheClosingQuote", "\"\x81\"rest\" tail", "\x81", "tail"},
        TailCase{"SameLineWithoutLeadBytes", "\"\x81\"rest\" tail", "", "rest\" tail"},
        TailCase{"EndOfLineEndsNameAfterLeadByte", "\"ab\x81\0\" x"s, "\x81", ""},
        TailCase{"LeadByteOutsideQuotesIsPlainByte", "a\x81 b", "\x81", "b"}),
    case_name);

class Launch : public testing::Test {
protected:
    void SetUp() override { kernel32 = {}; }
    void TearDown() override { stored_command = saved_pointer; }

    // Points the launcher at an area of the test's own.
    void use_area(const std::string& bytes)
    {
        area.fill('#');
        std::memcpy(area.data(), bytes.data(), std::min(bytes.size(), area.size()));
        stored_command = area.data();
    }

    std::array<char, independent::area_size> area{};
    const char* saved_pointer = stored_command;
};

TEST_F(Launch, DefaultAreaHoldsTheDefaultCommandAndItsFiller)
{
    std::string bytes(stored_command, independent::area_size);
    EXPECT_EQ(bytes.substr(0, 48), default_command + '\0');
    EXPECT_EQ(bytes.substr(48, 2), "  ");
    EXPECT_EQ(bytes.substr(50, 1000), std::string(1000, '#'));
    EXPECT_EQ(bytes[independent::capacity], '\0');
    EXPECT_EQ(read_stored_command(), stored_command);
}

TEST_F(Launch, DefaultCommandWithoutArgumentsEndsInOneSpace)
{
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 10), exit_started);
    ASSERT_TRUE(kernel32.started);
    EXPECT_EQ(*kernel32.started, default_command + " ");
    EXPECT_EQ(kernel32.started->size(), 48u);
}

struct StartCase {
    const char* name;
    std::string area;  // the rest of the area is '#', with no NUL
    std::string tail;
    unsigned winexec_result;
    int exit_status;
    std::optional<std::string> started;
};

class LaunchTable : public Launch, public testing::WithParamInterface<StartCase> {};

TEST_P(LaunchTable, StartsStoredCommand)
{
    const StartCase& c = GetParam();
    use_area(c.area);
    kernel32.winexec_result = c.winexec_result;
    EXPECT_EQ(WinMain(nullptr, nullptr, c.tail.c_str(), 0 /* SW_HIDE */), c.exit_status);
    EXPECT_EQ(kernel32.started, c.started);
    if (c.started) {
        EXPECT_EQ(kernel32.started_show_state, 5u);
    }
    EXPECT_LE(kernel32.winexec_calls, 1);
}

const std::string longest_command = R"(C:\Kestrelyn\Kestrl32.exe )" + std::string(1024, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchTable,
    testing::Values(
        StartCase{"OneArgument", default_command + '\0', "a.txt", 33, 0,
                  default_command + " a.txt"},
        StartCase{"TailUnchanged", default_command + '\0', R"(/n:"x"  "a b"  )", 33, 0,
                  default_command + R"( /n:"x"  "a b"  )"},
        StartCase{"EmptyStoredCommand", std::string(1, '\0'), "prog.exe a", 33, 0, " prog.exe a"s},
        StartCase{"StoredCommandOf1050Bytes", longest_command + '\0', "t", 33, 0,
                  longest_command + " t"},
        StartCase{"AreaWithoutNulStartsNothing", "#", "a", 33, 1, std::nullopt},
        StartCase{"WinExecReturns31", default_command + '\0', "", 31, 1, default_command + " "},
        StartCase{"WinExecReturns0", default_command + '\0', "", 0, 1, default_command + " "},
        StartCase{"WinExecReturns32", default_command + '\0', "", 32, 0, default_command + " "},
        StartCase{"WinExecResultIsUnsigned", default_command + '\0', "", 0x80000000u, 0,
                  default_command + " "},
        StartCase{"LongestTailStartedWhole", default_command + '\0', std::string(1451, 'a'), 33, 0,
                  default_command + " " + std::string(1451, 'a')},
        StartCase{"TailTooLongStartsNothing", default_command + '\0', std::string(1452, 'a'), 33, 1,
                  std::nullopt}),
    case_name);

TEST(ComposeCommandLine, RefusesWithoutWritingWhenTheLineWouldNotFit)
{
    struct Case {
        size_t stored_length, tail_length;
        bool fits;
    };
    for (Case c :
         {Case{47, 1451, true}, Case{47, 1452, false}, Case{1498, 0, true}, Case{1499, 0, false},
          Case{0, 1498, true}, Case{0, 1499, false}, Case{3000, 0, false}, Case{0, 3000, false}}) {
        SCOPED_TRACE(testing::Message() << c.stored_length << " + 1 + " << c.tail_length);
        std::string stored(c.stored_length, 's'), tail(c.tail_length, 't');
        char line[command_buffer_size];
        std::memset(line, '?', sizeof line);
        ASSERT_EQ(compose_command_line(line, stored.c_str(), tail.c_str()), c.fits);
        if (c.fits) {
            EXPECT_EQ(std::string(line), stored + " " + tail);
        } else {
            EXPECT_EQ(std::string(line, sizeof line), std::string(sizeof line, '?'));
        }
    }
}

}  // namespace
