// What launcher-stamp says of its options: --codepage read as a decimal
// number, arguments that it did not expect named in the order typed, and
// verify's verdict when the command cannot be shown in the code page asked
// for.
#include "case_name.h"
#include "stamp_fixture.h"

namespace {

const std::string known_code_pages = "874, 932, 936, 949, 950, 1250 to 1258, and 65001 (UTF-8)";

struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;  // "L" stands for the test's launcher
    int exit_status;
    std::string output;      // standard output, "{L}" standing for the launcher's path
    std::string first_line;  // of standard error, likewise
};

std::string with_launcher(std::string text, const fs::path& launcher)
{
    for (size_t at = text.find("{L}"); at != std::string::npos; at = text.find("{L}"))
        text.replace(at, 3, launcher.string());
    return text;
}

class OptionMessages : public LauncherStamp, public testing::WithParamInterface<OptionCase> {};

TEST_P(OptionMessages, SayWhatWasTyped)
{
    const OptionCase& c = GetParam();
    // In code page 1252, 0xdc is 'Ü' and 0x81 stands for no character.
    ASSERT_EQ(stamp_exactly("C:\\\xdc\\\x81.exe").exit_status, 0);
    Bytes before = read_bytes(launcher);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments)
        arguments.push_back(argument == "L" ? launcher.string() : argument);
    ProgramRun run = stamp(arguments);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.errors;
    EXPECT_EQ(run.output, with_launcher(c.output, launcher));
    EXPECT_EQ(lines_of(run.errors).at(0), with_launcher(c.first_line, launcher));
    if (c.exit_status == 2) {
        EXPECT_NE(run.errors.find("\nusage: launcher-stamp new"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(read_bytes(launcher), before);
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionMessages,
    testing::Values(
        OptionCase{"ZeroPaddedUnknownCodePage",
                   {"show", "L", "--codepage", "0682"},
                   2,
                   "",
                   "launcher-stamp: --codepage 0682 is not a code page that launcher-stamp knows; "
                   "it knows " +
                       known_code_pages},
        OptionCase{"Empty",
                   {"show", "L", "--codepage", ""},
                   2,
                   "",
                   "launcher-stamp: --codepage needs a code page number, such as 1252, not ''; "
                   "launcher-stamp knows " +
                       known_code_pages},
        OptionCase{"EmptyForSet",
                   {"set", "L", R"(C:\x.exe)", "--codepage", ""},
                   2,
                   "",
                   "launcher-stamp: --codepage needs a code page number, such as 1252, not ''; "
                   "launcher-stamp knows " +
                       known_code_pages},
        OptionCase{"NotANumber",
                   {"new", "out.exe", R"(C:\x.exe)", "--codepage", "12x"},
                   2,
                   "",
                   "launcher-stamp: --codepage needs a code page number, such as 1252, not '12x'; "
                   "launcher-stamp knows " +
                       known_code_pages},
        OptionCase{"TooLargeANumber",
                   {"verify", "L", "--codepage", "99999999999"},
                   2,
                   "",
                   "launcher-stamp: --codepage 99999999999 is not a code page that launcher-stamp "
                   "knows; it knows " +
                       known_code_pages},
        OptionCase{"ExtraArgumentsInTypedOrder",
                   {"show", "L", "b", "c", "d"},
                   2,
                   "",
                   "launcher-stamp: The following arguments were not expected: b c d"},
        OptionCase{"AnUnknownOptionAmongThem",
                   {"set", "L", R"(C:\x.exe)", "c", "--bogus"},
                   2,
                   "",
                   "launcher-stamp: The following arguments were not expected: c --bogus"},
        OptionCase{"OneExtraArgument",
                   {"verify", "L", "b"},
                   2,
                   "",
                   "launcher-stamp: The following argument was not expected: b"},
        // The verdict first, then why the command is not shown.
        OptionCase{
            "VerifyOfAnUnshowableCommand",
            {"verify", "L", "--codepage", "1252"},
            0,
            "{L}: genuine launcher, gcc build, unsigned; its command uses 10 of 1,050 bytes\n",
            "launcher-stamp: {L}: warning: its command is not shown: the stored command "
            "holds the byte 0x81 at offset 5, which stands for no character in code page "
            "1252; show prints its bytes"}),
    case_name);

TEST_F(LauncherStamp, CodePageWithALeadingZeroReadsAsDecimal)
{
    ASSERT_EQ(stamp_exactly("C:\\\xdc.exe").exit_status, 0);
    ProgramRun run = stamp({"show", launcher.string(), "--codepage", "01252"});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.output, "C:\\Ü.exe\n");
}

}  // namespace
