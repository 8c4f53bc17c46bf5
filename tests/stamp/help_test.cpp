// --help wrapped to the terminal, or to 80 columns when there is none.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "cli/help_format.h"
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

// The widest line of `text`, in bytes, not counting carriage returns.
size_t widest_line(const std::string& text)
{
    std::istringstream lines(text);
    size_t widest = 0;
    for (std::string line; std::getline(lines, line);)
        widest = std::max(widest, line.size() - (line.ends_with('\r') ? 1 : 0));
    return widest;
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
    std::istringstream lines(run.output);
    std::string line, words;
    size_t widest = 0;
    while (std::getline(lines, line)) {
        widest = std::max(widest, line.size());
        std::istringstream in(line);
        for (std::string word; in >> word;) words += word + " ";
    }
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
