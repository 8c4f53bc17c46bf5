// --help wrapped to the terminal, or to 80 columns when there is none,
// measured in columns: a UTF-8 character is one, however many bytes it
// takes (cli/help_layout.h), counted here by iconv.
#include <iconv.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "cli/help_layout.h"
#include "stamp_fixture.h"

namespace {

TEST(WrapText, BreaksAtBlanksWithinTheWidth)
{
    struct Case {
        const char* text;
        size_t width;
        std::vector<std::string> lines;
    };
    for (const Case& c : {
             Case{"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
             Case{"aaa bbb", 7, {"aaa bbb"}},
             Case{"aaa bbb", 6, {"aaa", "bbb"}},
             Case{"abcdefghij x", 5, {"abcdefghij", "x"}},
             Case{"a\nb c d", 3, {"a", "b c", "d"}},
             Case{"a  b", 10, {"a b"}},
             // Three columns and two blanks, in eight bytes.
             Case{"\xc3\xbc \xc3\xbc \xc3\xbc", 5, {"\xc3\xbc \xc3\xbc \xc3\xbc"}},
         }) {
        EXPECT_EQ(wrap_text(c.text, c.width), c.lines) << c.text << " in " << c.width;
    }
}

class Help : public LauncherStamp {};

// The columns of `line`: its characters, as iconv reads them from UTF-8.
size_t columns(const std::string& line)
{
    iconv_t to_utf32 = iconv_open("UTF-32LE", "UTF-8");
    if (to_utf32 == iconv_t(-1)) throw std::runtime_error("iconv cannot read UTF-8");
    std::string in = line;
    std::string out(4 * in.size(), '\0');
    char *in_at = in.data(), *out_at = out.data();
    size_t in_left = in.size(), out_left = out.size();
    size_t converted = iconv(to_utf32, &in_at, &in_left, &out_at, &out_left);
    iconv_close(to_utf32);
    if (converted == size_t(-1)) throw std::runtime_error("a line that is not UTF-8: " + line);
    return (out.size() - out_left) / 4;
}

// The widest line of `text`, in columns, not counting carriage returns.
size_t widest_line(const std::string& text)
{
    EXPECT_TRUE(text.ends_with('\n')) << "an unfinished last line";
    size_t widest = 0;
    for (std::string line : lines_of(text)) {
        if (line.ends_with('\r')) line.pop_back();
        widest = std::max(widest, columns(line));
    }
    return widest;
}

// The words of `text`, each followed by a blank.
std::string words_of(const std::string& text)
{
    std::istringstream in(text);
    std::string words;
    for (std::string word; in >> word;) words += word + " ";
    return words;
}

// Help whose words are all of two-byte and three-byte characters, wrapped
// to 80 columns as the formatter wraps a description, a footer and an
// option's help (from CLI11's column 30): its lines fill them, as ASCII
// ones do, and keep every word.
TEST(HelpLayout, CountsCharactersNotBytes)
{
    std::string description, footer, option;
    for (int i = 0; i < 30; ++i) {
        description += "äöü Größe ";
        footer += "日本語 ";
        option += "ÜÄ ";
    }
    for (const auto& [text, laid_out] :
         {std::pair{description, wrap_paragraphs(description, 80) + "\n"},
          std::pair{footer, wrap_paragraphs(footer, 80) + "\n"},
          std::pair{option, help_entry("--wide", option, 30, 80)}}) {
        EXPECT_LE(widest_line(laid_out), 80u) << laid_out;
        EXPECT_GE(widest_line(laid_out), 76u) << laid_out;
        EXPECT_NE(words_of(laid_out).find(words_of(text)), std::string::npos) << laid_out;
    }
}

TEST(HelpOnATerminal, FitsItsWidth)
{
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(LAUNCHER_STAMP, LAUNCHER_STAMP, "--help", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string output;
    char buffer[4096];
    // The terminal ends in an error (EIO) once the program has ended.
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
        output.append(buffer, size_t(got));
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_LE(widest_line(output), 100u) << output;
    EXPECT_GT(widest_line(output), 80u) << output;
}

TEST_F(Help, FitsIn80ColumnsWithoutATerminalAndKeepsEveryWord)
{
    ProgramRun run = stamp({"--help"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    size_t widest = widest_line(run.output);
    std::string words = words_of(run.output);
    // A subcommand's help is indented by two, and would run over if it
    // were wrapped to the same width as the rest.
    EXPECT_LE(widest, 80u);
    EXPECT_GE(widest, 76u) << "wrapped narrower than 80 columns";
    EXPECT_NE(
        words.find("--codepage N the ANSI code page of the Windows machines that will run the "
                   "launcher, which COMMAND is converted to (on Windows the machine's own is "
                   "the default; elsewhere COMMAND must then be ASCII) "),
        std::string::npos)
        << run.output;
    EXPECT_NE(words.find("Exit status: 0 done, 1 refused (a line on standard error says why), 2 a "
                         "usage error, 3 a genuine launcher whose signature verify cannot check "
                         "here."),
              std::string::npos)
        << run.output;
}

}  // namespace
