// launcher-stamp, run as users run it, on copies of the built launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher_file.h"
#include "stamp_test_paths.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;

const std::string default_command = R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings")";

Bytes read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void write_text(const fs::path& path, const std::string& text)
{
    write_bytes(path, Bytes(text.begin(), text.end()));
}

// A folder of its own for each test, holding a copy of the built launcher.
class LauncherStamp : public testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::path(STAMP_TEST_WORK_DIR) / test_folder_name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        launcher = folder / "launcher.exe";
        fs::copy_file(BUILT_LAUNCHER, launcher);
        original = read_bytes(launcher);
        area = find_command_area(original);
        ASSERT_TRUE(area.found) << area.error;
    }

    ProgramRun stamp(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), LAUNCHER_STAMP);
        return run_program(arguments, folder);
    }

    // Stamps `command`, given byte for byte through --command-file.
    ProgramRun stamp_exactly(const std::string& command, std::vector<std::string> options = {})
    {
        write_text(folder / "command.txt", command);
        std::vector<std::string> arguments{"set", launcher.string(), "--command-file",
                                           (folder / "command.txt").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ProgramRun run = stamp(arguments);
        fs::remove(folder / "command.txt");
        return run;
    }

    // Only the launcher and what a test put there; no temporary file left.
    void expect_no_leftovers()
    {
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << entry.path();
        }
    }

    fs::path folder, launcher;
    Bytes original;
    CommandArea area;
};

class RoundTrip : public LauncherStamp, public testing::WithParamInterface<std::string> {};

TEST_P(RoundTrip, SetThenShowGivesTheCommandBackAndChangesOnlyTheArea)
{
    const std::string& command = GetParam();
    ProgramRun set = stamp_exactly(command);
    ASSERT_EQ(set.exit_status, 0) << set.errors;
    EXPECT_EQ(set.errors.empty(), !command.empty()) << set.errors;

    ProgramRun show = stamp({"show", launcher.string()});
    EXPECT_EQ(show.exit_status, 0) << show.errors;
    EXPECT_EQ(show.output, command + "\n");

    Bytes stamped = read_bytes(launcher);
    ASSERT_EQ(stamped.size(), original.size());
    Bytes expected_area = area_bytes_for(command);
    EXPECT_TRUE(std::equal(expected_area.begin(), expected_area.end(),
                           stamped.begin() + std::ptrdiff_t(area.offset)));
    for (size_t i = 0; i < stamped.size(); ++i) {
        bool in_area = i >= area.offset && i < area.offset + 1051;
        bool in_checksum = i >= area.checksum_offset && i < area.checksum_offset + 4;
        if (!in_area && !in_checksum) {
            ASSERT_EQ(stamped[i], original[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(read_u32(stamped, area.checksum_offset), pe_checksum(stamped, area.checksum_offset));
    expect_no_leftovers();

    // The default command back gives the file as built.
    ASSERT_EQ(stamp({"set", launcher.string(), default_command}).exit_status, 0);
    EXPECT_EQ(read_bytes(launcher), original);
}

std::string high_bytes()
{
    std::string bytes = R"("C:\Tools\)";
    for (int byte = 0x80; byte <= 0xff; ++byte) bytes += char(byte);
    return bytes + R"(.exe" x)";
}

INSTANTIATE_TEST_SUITE_P(Commands, RoundTrip,
                         testing::Values(default_command, ""s,
                                         R"(C:\Kestrelyn\Kestrl32.exe )" + std::string(1024, 'x'),
                                         high_bytes(),
                                         R"("C:\Program Files\App\app.exe" /a "b c")"));

TEST_F(LauncherStamp, BuiltChecksumIsTheOneItRecomputes)
{
    EXPECT_NE(read_u32(original, area.checksum_offset), 0u);
    EXPECT_EQ(read_u32(original, area.checksum_offset),
              pe_checksum(original, area.checksum_offset));
}

TEST_F(LauncherStamp, ZeroChecksumStaysZero)
{
    write_u32(original, area.checksum_offset, 0);
    write_bytes(launcher, original);
    ASSERT_EQ(stamp({"set", launcher.string(), "x.exe"}).exit_status, 0);
    EXPECT_EQ(read_u32(read_bytes(launcher), area.checksum_offset), 0u);
}

TEST_F(LauncherStamp, CommandFileDropsOneTrailingNewline)
{
    for (auto [content, command] : {std::pair{"a.exe x\n"s, "a.exe x"s},
                                    {"a.exe x\r\n"s, "a.exe x"s},
                                    {"a.exe x\n\n"s, "a.exe x\n"s},
                                    {"a.exe x"s, "a.exe x"s}}) {
        ASSERT_EQ(stamp_exactly(content).exit_status, 0);
        EXPECT_EQ(stamp({"show", launcher.string()}).output, command + "\n");
    }
}

TEST_F(LauncherStamp, OutputLeavesTheInputAsItWas)
{
    fs::path out = folder / "stamped.exe";
    ProgramRun run = stamp({"set", launcher.string(), "b.exe", "-o", out.string()});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(read_bytes(launcher), original);
    EXPECT_EQ(stamp({"show", out.string()}).output, "b.exe\n");
}

TEST_F(LauncherStamp, KeepsTheTargetsPermissions)
{
    fs::permissions(launcher, fs::perms(0751));
    ASSERT_EQ(stamp({"set", launcher.string(), "b.exe"}).exit_status, 0);
    EXPECT_EQ(fs::status(launcher).permissions(), fs::perms(0751));
}

TEST_F(LauncherStamp, UnwritableOutputIsRefusedAndChangesNothing)
{
    ProgramRun run =
        stamp({"set", launcher.string(), "b.exe", "-o", (folder / "no/such/dir/x.exe").string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("cannot create"), std::string::npos) << run.errors;
    EXPECT_EQ(read_bytes(launcher), original);
}

struct FileCorruption {
    const char* name;
    void (*corrupt)(Bytes& file, const CommandArea& area);
    std::string reason;  // what the message must say
};

void PrintTo(const FileCorruption& c, std::ostream* out)
{
    *out << c.name;
}

size_t pe_header(const Bytes& file)
{
    return read_u32(file, 0x3c);
}

size_t command_section(const Bytes& file)
{
    size_t pe = pe_header(file);
    size_t sections = pe + 24 + read_u16(file, pe + 20);
    for (size_t at = sections;; at += 40)
        if (std::string(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at) + 8) ==
            ".command")
            return at;
}

class RefusedFile : public LauncherStamp, public testing::WithParamInterface<FileCorruption> {};

TEST_P(RefusedFile, IsLeftUntouchedWithAReason)
{
    GetParam().corrupt(original, area);
    write_bytes(launcher, original);
    std::string prefix = "launcher-stamp: " + launcher.string() + ": ";
    for (const auto& arguments : {std::vector<std::string>{"set", launcher.string(), "b.exe"},
                                  std::vector<std::string>{"show", launcher.string()}}) {
        ProgramRun run = stamp(arguments);
        if (arguments[0] == "show" && GetParam().reason.find("Authenticode") != std::string::npos) {
            EXPECT_EQ(run.exit_status, 0);  // showing a signed file changes nothing
            continue;
        }
        EXPECT_EQ(run.exit_status, 1) << arguments[0];
        EXPECT_EQ(run.errors.rfind(prefix, 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find(GetParam().reason), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(read_bytes(launcher), original);
        expect_no_leftovers();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corruptions, RefusedFile,
    testing::Values(
        FileCorruption{"Empty", [](Bytes& f, const CommandArea&) { f.clear(); }, "no MZ signature"},
        FileCorruption{"WrongMagic", [](Bytes& f, const CommandArea&) { f[0] = 'X'; },
                       "no MZ signature"},
        FileCorruption{"CutInDosHeader", [](Bytes& f, const CommandArea&) { f.resize(40); },
                       "truncated"},
        FileCorruption{"CutBeforeSections",
                       [](Bytes& f, const CommandArea&) { f.resize(pe_header(f) + 100); },
                       "truncated"},
        FileCorruption{"CutInsideArea",
                       [](Bytes& f, const CommandArea& a) { f.resize(a.offset + 500); },
                       "truncated: the command area"},
        FileCorruption{"OptionalHeaderTooShort",
                       [](Bytes& f, const CommandArea&) { f[pe_header(f) + 20] = 64; },
                       "the optional header is 64 bytes, too short for a PE32 image"},
        FileCorruption{"NoPeSignature", [](Bytes& f, const CommandArea&) { f[pe_header(f)] = 'X'; },
                       "no PE signature"},
        FileCorruption{"Not386",
                       [](Bytes& f, const CommandArea&) {
                           f[pe_header(f) + 4] = 0x64;
                           f[pe_header(f) + 5] = 0x86;
                       },
                       "not a 32-bit x86 image (machine 0x8664)"},
        FileCorruption{"Pe32Plus",
                       [](Bytes& f, const CommandArea&) { f[pe_header(f) + 25] = 0x02; },
                       "not a PE32 image (optional header magic 0x20b)"},
        FileCorruption{"NoArea",
                       [](Bytes& f, const CommandArea&) { f[command_section(f) + 1] = 'k'; },
                       "no command area"},
        FileCorruption{
            "AreaBeyondTheEnd",
            [](Bytes& f, const CommandArea&) { write_u32(f, command_section(f) + 20, 0x7fff0000); },
            "runs past the end of the file"},
        FileCorruption{
            "AreaInsideTheHeaders",
            [](Bytes& f, const CommandArea&) { write_u32(f, command_section(f) + 20, 0); },
            "overlaps the PE headers"},
        FileCorruption{
            "AreaTooSmall",
            [](Bytes& f, const CommandArea&) { write_u32(f, command_section(f) + 8, 1000); },
            "fewer than the 1051"},
        FileCorruption{"SignedWithCertificate",
                       [](Bytes& f, const CommandArea&) {
                           size_t certificate_entry = pe_header(f) + 24 + 96 + 8 * 4;
                           write_u32(f, certificate_entry, uint32_t(f.size()));
                           write_u32(f, certificate_entry + 4, 8);
                           f.resize(f.size() + 8, 0);
                       },
                       "Authenticode certificate"}),
    [](const testing::TestParamInfo<FileCorruption>& test) {
        return std::string(test.param.name);
    });

TEST_F(LauncherStamp, ForceStampsASignedFile)
{
    size_t certificate_entry = pe_header(original) + 24 + 96 + 8 * 4;
    write_u32(original, certificate_entry + 4, 8);
    write_bytes(launcher, original);
    EXPECT_EQ(stamp({"set", launcher.string(), "b.exe"}).exit_status, 1);
    EXPECT_EQ(stamp({"set", launcher.string(), "b.exe", "--force"}).exit_status, 0);
    EXPECT_EQ(stamp({"show", launcher.string()}).output, "b.exe\n");
}

TEST_F(LauncherStamp, DamagedAreaIsShownAsSuch)
{
    std::fill_n(original.begin() + std::ptrdiff_t(area.offset), 1051, '#');
    write_bytes(launcher, original);
    ProgramRun run = stamp({"show", launcher.string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("no NUL"), std::string::npos) << run.errors;
    EXPECT_EQ(stamp({"set", launcher.string(), "b.exe"}).exit_status, 0);  // and set mends it
}

struct RefusedCommand {
    const char* name;
    std::string command;
    std::string reason;
};

void PrintTo(const RefusedCommand& c, std::ostream* out)
{
    *out << c.name;
}

class CommandRefusal : public LauncherStamp, public testing::WithParamInterface<RefusedCommand> {};

TEST_P(CommandRefusal, LeavesTheFileUntouched)
{
    ProgramRun run = stamp_exactly(GetParam().command);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find(GetParam().reason), std::string::npos) << run.errors;
    EXPECT_EQ(read_bytes(launcher), original);
    expect_no_leftovers();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRefusal,
    testing::Values(
        RefusedCommand{"TooLong", "a.exe " + std::string(1045, 'x'),
                       "the command is 1051 bytes long, more than the limit of 1050 bytes"},
        RefusedCommand{"HoldsNul", "a.exe x\0y"s, "NUL byte at offset 7"},
        RefusedCommand{
            "UnquotedPathWithBlank", R"(C:\Program Files\App\app.exe /x)",
            R"(the program path "C:\Program Files\App\app.exe" holds a blank but is not quoted)"},
        RefusedCommand{"UnquotedBatchPathWithBlank", R"(C:\My Dir\run.BAT)", "not quoted"}),
    [](const testing::TestParamInfo<RefusedCommand>& test) {
        return std::string(test.param.name);
    });

TEST_F(LauncherStamp, AllowUnquotedAcceptsABlankInThePath)
{
    std::string command = R"(C:\Program Files\App\app.exe /x)";
    ASSERT_EQ(stamp_exactly(command, {"--allow-unquoted"}).exit_status, 0);
    EXPECT_EQ(stamp({"show", launcher.string()}).output, command + "\n");
}

TEST(CheckCommand, FindsTheProgramPathOfAnUnquotedCommand)
{
    for (auto [command, accepted] :
         {std::pair{R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings")", true},
          {R"("C:\Program Files\App\app.exe" /x)", true},
          {"notepad a b", true},
          {"notepad.exe a b", true},
          {R"(C:\tools\x.exe C:\Program Files\y.exe)", true},
          {R"(C:\Program Files\App\app.exe)", false},
          {"C:\\My Dir\\App.Exe\t/x", false}}) {
        EXPECT_EQ(check_command(command, false).empty(), accepted) << command;
        EXPECT_TRUE(check_command(command, true).empty()) << command;
    }
}

TEST_F(LauncherStamp, UsageErrorsExit2)
{
    for (const auto& arguments : {std::vector<std::string>{},
                                  {"frobnicate"},
                                  {"show"},
                                  {"show", "a", "b"},
                                  {"set", "a"},
                                  {"set", "a", "b", "c"},
                                  {"set", "a", "b", "-o"},
                                  {"set", "a", "b", "--bogus"}}) {
        ProgramRun run = stamp(arguments);
        EXPECT_EQ(run.exit_status, 2) << testing::PrintToString(arguments);
        EXPECT_NE(run.errors.find("usage:"), std::string::npos);
    }
    ProgramRun help = stamp({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.output.find("usage:"), std::string::npos);
}

}  // namespace
