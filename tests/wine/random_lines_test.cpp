// Random command lines for the real launcher, checked against the
// launcher's own rules: the expected started line comes from argument_tail
// and compose_command_line, compiled natively from the launcher's sources.
// What this adds to the native tests is the real start-up, calling
// conventions, linker layout and toolchain.
//
// RANDOM_LINES=N starts N lines (200 unless set); RANDOM_SEED=S repeats a
// run. The seed is printed; a failing line is printed as escaped bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>

#include "independent_pe.h"
#include "kernel32_standin.h"
#include "launch.h"
#include "wine_session.h"

namespace {

using independent::default_command;

unsigned long from_environment(const char* name, unsigned long otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::stoul(value) : otherwise;
}

// The line that the launcher must start for its own command line `line`,
// under a code page without lead bytes (1252), or none when it must start
// nothing.
std::optional<std::string> expected_start(const std::string& line)
{
    kernel32 = {};
    char started[command_buffer_size];
    if (!compose_command_line(started, default_command.c_str(), argument_tail(line.c_str())))
        return std::nullopt;
    return std::string(started);
}

std::string escaped(const std::string& bytes)
{
    std::string out;
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"') {
            out += char(byte);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        }
    }
    return out;
}

class LineMaker {
public:
    explicit LineMaker(unsigned long seed) : random(seed) {}

    std::string line()
    {
        std::string line = name();
        for (int i = below(5); i > 0; --i) line += blank_or_control();
        size_t length = 0;
        switch (below(5)) {
            case 0:
                length = 0;
                break;
            case 1:
            case 2:
                length = size_t(below(40));
                break;
            case 3:
                length = size_t(100 + below(400));
                break;
            default:
                length = size_t(1440 + below(20));
                break;  // around what fits
        }
        for (size_t i = 0; i < length; ++i) line += tail_byte();
        return line;
    }

private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    char in(int low, int high) { return char(low + below(high - low + 1)); }
    char blank_or_control() { return below(3) == 0 ? ' ' : below(2) ? '\t' : in(0x01, 0x20); }

    char name_byte(bool quoted)
    {
        switch (below(6)) {
            case 0:
                return quoted ? ' ' : '"';
            case 1:
                return in(0x80, 0xff);
            default:
                return in('a', 'z');
        }
    }

    std::string name()
    {
        std::string name;
        switch (below(6)) {
            case 0:  // quoted, perhaps with blanks
                name = "\"C:\\";
                for (int i = below(12); i > 0; --i) name += name_byte(true);
                return name + "\\launcher.exe\"";
            case 1:  // unquoted, with quotes and high bytes in it
                for (int i = 1 + below(20); i > 0; --i) name += name_byte(false);
                return name;
            case 2:
                return "\"\"";  // an empty quoted name
            case 3:             // a quote that is never closed
                name = "\"";
                for (int i = below(30); i > 0; --i) name += name_byte(true);
                return name;
            case 4:  // no name: the line begins with blanks or control bytes
                for (int i = 1 + below(3); i > 0; --i) name += blank_or_control();
                return name;
            default:
                return "";  // an empty line, or one that is all tail
        }
    }

    char tail_byte()
    {
        switch (below(20)) {
            case 0:
            case 1:
                return '"';
            case 2:
            case 3:
            case 4:
                return ' ';
            case 5:
                return '\t';
            case 6:
            case 7:
                return in(0x01, 0x1f);
            case 8:
            case 9:
            case 10:
            case 11:
                return in(0x80, 0xff);
            default:
                return in(0x21, 0x7e);
        }
    }

    std::mt19937 random;
};

TEST(RandomLines, StartWhatTheLaunchersOwnRulesSay)
{
    unsigned long seed = from_environment("RANDOM_SEED", std::random_device()());
    size_t count = from_environment("RANDOM_LINES", 200);
    std::cout << "random lines: RANDOM_SEED=" << seed << " RANDOM_LINES=" << count << std::endl;
    RecordProperty("RANDOM_SEED", std::to_string(seed));

    LineMaker maker(seed);
    std::vector<std::string> lines;
    std::vector<fs::path> folders;
    RecordFolder records(test_folder_name());
    for (size_t i = 0; i < count; ++i) {
        lines.push_back(maker.line());
        folders.push_back(records.path() / ("line-" + std::to_string(i)));
        fs::create_directories(folders.back());
    }
    std::vector<int> statuses = start_launcher_with_each(test_paths().launcher, lines, folders);
    ASSERT_EQ(statuses.size(), count);

    size_t not_started = 0;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("line " + std::to_string(i) + " of seed " + std::to_string(seed) + ": \"" +
                     escaped(lines[i]) + "\"");
        std::optional<std::string> expected = expected_start(lines[i]);
        if (!expected) {
            ++not_started;
            EXPECT_EQ(statuses[i], 1);
            EXPECT_TRUE(records_in(folders[i], 0).empty());
            continue;
        }
        EXPECT_EQ(statuses[i], 0);
        auto started = records_in(folders[i], 1);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].line, *expected) << "started \"" << escaped(started[0].line)
                                              << "\"\nexpected \"" << escaped(*expected) << "\"";
    }
    std::cout << "random lines: " << count - not_started << " started, " << not_started
              << " too long to start" << std::endl;
}

}  // namespace
