// Every kind of line that launcher-stamp writes for people, with a name
// that would break the line or drive a terminal if it were written raw:
// each arrives escaped, as one line, and no byte of it is a control, a C1
// control or not UTF-8.
#include <algorithm>
#include <functional>

#include "independent_pe.h"
#include "pe_edits.h"
#include "stamp_fixture.h"

namespace {

struct HostileName {
    std::string name, shown;
};

const HostileName hostile_names[] = {
    {"a\nlauncher-stamp: b.exe", "a\\x0alauncher-stamp: b.exe"},
    {"x\x1b[31m.exe", "x\\x1b[31m.exe"},
    {"csi\xc2\x9b"
     "31m.exe",
     "csi\\xc2\\x9b31m.exe"},
    {"bad\xff.exe", "bad\\xff.exe"},
};

// Whether `text` holds a byte that a terminal would act on, or that is not
// UTF-8: anything below 0x20 but the newlines that end lines, DEL, a C1
// control (U+0080 to U+009F) or a byte outside a valid UTF-8 sequence.
bool holds_raw_bytes(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return true;
            ++at;
            continue;
        }
        size_t length = (byte >> 5) == 0x6    ? 2
                        : (byte >> 4) == 0xe  ? 3
                        : (byte >> 3) == 0x1e ? 4
                                              : 0;
        if (length == 0 || at + length > text.size()) return true;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) return true;
        if (byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0) return true;
        at += length;
    }
    return false;
}

size_t line_count(const std::string& text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

class MessageEscaping : public LauncherStamp {
protected:
    // A launcher at `name`, holding `command` exactly, with a fake
    // certificate table when `signed_` so that show notes it.
    void make_launcher(const std::string& name, const std::string& command, bool signed_ = false)
    {
        Bytes file = original;
        pe_edits::put_area(file, independent::area_holding(command));
        if (signed_) pe_edits::add_certificate_table(file);
        write_bytes(folder / name, file);
    }
};

TEST_F(MessageEscaping, EveryKindOfLineShowsAHostileNameEscaped)
{
    const fs::path console_program =
        fs::path(PROJECT_SOURCE_DIR) / "fuzz/corpus/program/console.exe";
    struct Kind {
        const char* what;
        // Prepares the folder and gives the arguments, for the name.
        std::function<std::vector<std::string>(const std::string&)> run;
        size_t output_lines, error_lines;
    };
    const std::vector<Kind> kinds{
        {"a refusal",
         [](const std::string& name) {
             return std::vector<std::string>{"show", name};
         },
         0, 1},
        {"a warning",
         [](const std::string& name) {
             return std::vector<std::string>{"new", name, "notepad.exe"};
         },
         0, 1},
        {"a note",
         [this](const std::string& name) {
             make_launcher(name, R"(C:\a.exe)", true);
             return std::vector<std::string>{"show", name};
         },
         1, 1},
        {"what set would refuse",
         [this](const std::string& name) {
             make_launcher(name, R"(C:\My App\a.exe)");
             return std::vector<std::string>{"check", name};
         },
         0, 1},
        {"a verdict",
         [this](const std::string& name) {
             make_launcher(name, R"(C:\a.exe)");
             return std::vector<std::string>{"verify", name};
         },
         1, 0},
        {"a command that is not shown",
         [this](const std::string& name) {
             make_launcher(name, "C:\\a.exe \x81 ");
             return std::vector<std::string>{"verify", name, "--codepage", "932"};
         },
         1, 1},
        {"a usage error", [](const std::string& name) { return std::vector<std::string>{name}; }, 0,
         9},
        {"a --program that is missing",
         [](const std::string& name) {
             return std::vector<std::string>{"new", "out.exe", R"(C:\a.exe)", "--program", name};
         },
         0, 1},
        {"a --program warning",
         [&, this](const std::string& name) {
             fs::copy_file(console_program, folder / name);
             return std::vector<std::string>{"new", "out.exe", R"(C:\a.exe)", "--program", name};
         },
         0, 1},
        {"a command file that is missing",
         [](const std::string& name) {
             return std::vector<std::string>{"new", "out.exe", "--command-file", name};
         },
         0, 1},
    };
    for (const HostileName& hostile : hostile_names) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + " for " + hostile.shown);
            fs::remove_all(folder / hostile.name);
            fs::remove_all(folder / "out.exe");
            ProgramRun run = stamp(kind.run(hostile.name));
            std::string all = run.output + run.errors;
            EXPECT_FALSE(holds_raw_bytes(all)) << all;
            EXPECT_NE(all.find(hostile.shown), std::string::npos) << all;
            EXPECT_EQ(line_count(run.output), kind.output_lines) << run.output;
            EXPECT_EQ(line_count(run.errors), kind.error_lines) << run.errors;
        }
    }
}

// verify's line is for people and logs: without a code page, the command's
// bytes above 0x7f are written as \xNN, where show gives them as they are.
TEST_F(MessageEscaping, VerifyShowsBytesAboveAsciiEscapedAndShowAsTheyAre)
{
    const std::string command =
        "C:\\\xdc"
        "bersicht\\a.exe \x1b[31m";
    make_launcher("l.exe", command);
    const std::string verdict =
        "l.exe: genuine launcher, gcc build, unsigned; its command uses 24 of 1,050 bytes; "
        "it starts: ";
    EXPECT_EQ(stamp({"verify", "l.exe"}).output, verdict + "C:\\\\xdcbersicht\\a.exe \\x1b[31m\n");
    EXPECT_EQ(stamp({"show", "l.exe"}).output, command + "\n");
    EXPECT_EQ(stamp({"verify", "l.exe", "--codepage", "1252"}).output,
              verdict +
                  "C:\\\xc3\x9c"
                  "bersicht\\a.exe \\x1b[31m\n");
}

}  // namespace
