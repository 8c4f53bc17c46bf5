// The bytes that launcher-stamp stores for a command typed as text: those
// of the launcher's code page, written out here byte for byte, or none.
#include "case_name.h"
#include "stamp_fixture.h"

namespace {

using namespace std::string_literals;

struct Conversion {
    const char* name;
    std::string text;  // as typed, UTF-8
    std::string code_page;
    std::string stored;  // what the machine that runs the launcher must read
};

class CodePage : public LauncherStamp, public testing::WithParamInterface<Conversion> {};

TEST_P(CodePage, StoresWhatTheMachineReads)
{
    const Conversion& c = GetParam();
    ProgramRun run = stamp({"set", launcher.string(), c.text, "--codepage", c.code_page});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(shown(launcher), c.stored);

    ProgramRun read = stamp({"show", launcher.string(), "--codepage", c.code_page});
    EXPECT_EQ(read.exit_status, 0) << read.errors;
    EXPECT_EQ(read.output, c.text + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodePage,
    testing::Values(
        Conversion{"WesternEuropean", R"(C:\Programme\Übersicht\ü.exe)", "1252",
                   "C:\\Programme\\\xdc"
                   "bersicht\\\xfc.exe"},
        Conversion{"EuroSign", R"(C:\€\x.exe)", "1252", "C:\\\x80\\x.exe"},
        Conversion{"Cyrillic", R"(C:\Привет\x.exe)", "1251", "C:\\\xcf\xf0\xe8\xe2\xe5\xf2\\x.exe"},
        Conversion{"Greek", R"(C:\Ελλάδα\x.exe)", "1253", "C:\\\xc5\xeb\xeb\xdc\xe4\xe1\\x.exe"},
        Conversion{"CentralEuropean", R"(C:\Łódź\x.exe)", "1250", "C:\\\xa3\xf3\x64\x9f\\x.exe"},
        // 表 is 0x95 0x5c: its trail byte is a backslash.
        Conversion{
            "Japanese", R"(C:\日本語\表示.exe /t:"データ")", "932",
            "C:\\\x93\xfa\x96\x7b\x8c\xea\\\x95\x5c\x8e\xa6.exe /t:\"\x83\x66\x81\x5b\x83\x5e\""},
        Conversion{"SimplifiedChinese", R"(C:\中文\x.exe)", "936", "C:\\\xd6\xd0\xce\xc4\\x.exe"},
        Conversion{"Korean", R"(C:\한국\x.exe)", "949", "C:\\\xc7\xd1\xb1\xb9\\x.exe"},
        Conversion{"TraditionalChinese", R"(C:\中文\x.exe)", "950", "C:\\\xa4\xa4\xa4\xe5\\x.exe"},
        Conversion{"Utf8", R"(C:\Ωmega\x.exe)", "65001", "C:\\\xce\xa9mega\\x.exe"}),
    case_name);

struct Refusal {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    std::string reason;
};

class CodePageRefusal : public LauncherStamp, public testing::WithParamInterface<Refusal> {};

TEST_P(CodePageRefusal, LeavesFileAlone)
{
    const Refusal& r = GetParam();
    std::vector<std::string> arguments{"set", launcher.string(), r.text};
    arguments.insert(arguments.end(), r.options.begin(), r.options.end());
    ProgramRun run = stamp(arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "launcher-stamp: " + launcher.string() + ": " + r.reason + "\n");
    EXPECT_EQ(read_bytes(launcher), original);
    expect_no_temporary_file();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageRefusal,
    testing::Values(
        Refusal{"NonAsciiWithoutCodePage",
                R"(C:\Programme\Übersicht\ü.exe)",
                {},
                "the command holds 'Ü' (U+00DC), which the launcher reads as the machine's ANSI "
                "code page says: name that code page with --codepage (1252 for Western European "
                "languages, 932 for Japanese, ...), or give the command's exact bytes with "
                "--command-file"},
        Refusal{"NotInTheCodePage",
                R"(C:\Ωmega\x.exe)",
                {"--codepage", "1252"},
                "the command holds 'Ω' (U+03A9), which code page 1252 cannot hold"},
        // Shift-JIS would give 0x5c, a backslash, for the yen sign.
        Refusal{"BestFitLookAlike",
                R"(C:\¥\x.exe)",
                {"--codepage", "932"},
                "the command holds '¥' (U+00A5), which code page 932 cannot hold"},
        // Code page 1258 would give e with a circumflex, then a combining
        // acute accent: two characters, which a file name does not match.
        Refusal{"Decomposed",
                R"(C:\Tiếng\x.exe)",
                {"--codepage", "1258"},
                "the command holds 'ế' (U+1EBF), which code page 1258 cannot hold"},
        // Messages show the command as typed, not as its stored bytes.
        Refusal{"MessageShowsTheText",
                R"(C:\Program Files\Ü.exe /x)",
                {"--codepage", "1252"},
                R"(the program path "C:\Program Files\Ü.exe" holds a blank but is not quoted, so )"
                "Windows may start the program named by its first word instead; put the path in "
                "double quotes, or pass --allow-unquoted"},
        Refusal{"NotUtf8",
                "C:\\\xfc.exe",
                {"--codepage", "1252"},
                "the command is not valid UTF-8 text; give its exact bytes with --command-file"}),
    case_name);

TEST_F(LauncherStamp, CommandFileBytesAreStoredUnconverted)
{
    std::string bytes = "C:\\\xfc\x81\xa5.exe";
    ASSERT_EQ(stamp_exactly(bytes, {"--codepage", "932"}).exit_status, 0);
    EXPECT_EQ(shown(launcher), bytes);
}

TEST_F(LauncherStamp, ShowWithACodePageSaysWhatItCannotRead)
{
    for (auto [bytes, code_page, reason] :
         {std::tuple{"C:\\\x81.exe"s, "1252",
                     "the byte 0x81 at offset 3, which stands for no "
                     "character in code page 1252"},
          {"C:\\x.exe \x95"s, "932",
           "the byte 0x95 at offset 9, which stands for no character in code page 932"},
          {"C:\\\xce.exe"s, "65001", "is not valid UTF-8 text"}}) {
        SCOPED_TRACE(code_page);
        ASSERT_EQ(stamp_exactly(bytes).exit_status, 0);
        ProgramRun run = stamp({"show", launcher.string(), "--codepage", code_page});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find(reason), std::string::npos) << run.errors;
        EXPECT_EQ(shown(launcher), bytes);  // without a code page: the bytes as they are
    }
}

}  // namespace
