// launcher-stamp set and show, run as users run them, on copies of the
// built launcher: round trips, what changes in the file, and refusals.
#include <algorithm>

#include "core/command_rules.h"
#include "independent_pe.h"
#include "stamp_fixture.h"

namespace {

using namespace std::string_literals;

struct NamedCommand {
    const char* name;
    std::string command;
};

void PrintTo(const NamedCommand& c, std::ostream* out)
{
    *out << c.name;
}

class RoundTrip : public LauncherStamp, public testing::WithParamInterface<NamedCommand> {};

TEST_P(RoundTrip, SetThenShowGivesItBack)
{
    const std::string& command = GetParam().command;
    ProgramRun set = stamp_exactly(command);
    ASSERT_EQ(set.exit_status, 0) << set.errors;
    EXPECT_EQ(set.errors.empty(), !command.empty()) << set.errors;

    ProgramRun show = stamp({"show", launcher.string()});
    EXPECT_EQ(show.exit_status, 0) << show.errors;
    EXPECT_EQ(show.output, command + "\n");

    Bytes stamped = read_bytes(launcher);
    ASSERT_EQ(stamped.size(), original.size());
    Bytes expected_area = independent::area_holding(command);
    EXPECT_TRUE(std::equal(expected_area.begin(), expected_area.end(),
                           stamped.begin() + std::ptrdiff_t(image.area_offset)));
    for (size_t i = 0; i < stamped.size(); ++i) {
        bool in_area = i >= image.area_offset && i < image.area_offset + 1051;
        bool in_checksum = i >= image.checksum_offset && i < image.checksum_offset + 4;
        if (!in_area && !in_checksum) {
            ASSERT_EQ(stamped[i], original[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(read_u32(stamped, image.checksum_offset), independent::pe_checksum(stamped));
    expect_no_temporary_file();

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

INSTANTIATE_TEST_SUITE_P(
    Commands, RoundTrip,
    testing::Values(
        NamedCommand{"Default", default_command}, NamedCommand{"Empty", ""s},
        NamedCommand{"Longest", R"(C:\Kestrelyn\Kestrl32.exe )" + std::string(1024, 'x')},
        NamedCommand{"HighBytes", high_bytes()},
        NamedCommand{"QuotedPathWithBlank", R"("C:\Program Files\App\app.exe" /a "b c")"}),
    [](const testing::TestParamInfo<NamedCommand>& test) { return std::string(test.param.name); });

TEST_F(LauncherStamp, BuiltChecksumIsTheOneItRecomputes)
{
    EXPECT_NE(read_u32(original, image.checksum_offset), 0u);
    EXPECT_EQ(read_u32(original, image.checksum_offset), independent::pe_checksum(original));
}

TEST_F(LauncherStamp, ZeroChecksumStaysZero)
{
    write_u32(original, image.checksum_offset, 0);
    write_bytes(launcher, original);
    ASSERT_EQ(stamp({"set", launcher.string(), "x.exe"}).exit_status, 0);
    EXPECT_EQ(read_u32(read_bytes(launcher), image.checksum_offset), 0u);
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
    void (*corrupt)(Bytes& file, const LauncherImage& area);
    std::string reason;  // what the message must say
};

void PrintTo(const FileCorruption& c, std::ostream* out)
{
    *out << c.name;
}

// Eight bytes at the end that the header names as a certificate table:
// enough for launcher-stamp to take the file for a signed one.
void add_fake_certificate_table(Bytes& file)
{
    write_u32(file, certificate_entry(file), uint32_t(file.size()));
    write_u32(file, certificate_entry(file) + 4, 8);
    file.resize(file.size() + 8, 0);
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
            ".data\0\0\0"s)
            return at;
}

class RefusedFile : public LauncherStamp, public testing::WithParamInterface<FileCorruption> {};

TEST_P(RefusedFile, IsLeftAlone)
{
    GetParam().corrupt(original, image);
    write_bytes(launcher, original);
    std::string prefix = "launcher-stamp: " + launcher.string() + ": ";
    for (const auto& arguments : {std::vector<std::string>{"set", launcher.string(), "b.exe"},
                                  std::vector<std::string>{"show", launcher.string()}}) {
        ProgramRun run = stamp(arguments);
        if (arguments[0] == "show" && GetParam().reason.find("Authenticode") != std::string::npos) {
            EXPECT_EQ(run.exit_status, 0);  // showing a signed file changes nothing
            EXPECT_NE(run.errors.find("note: signed"), std::string::npos) << run.errors;
            continue;
        }
        EXPECT_EQ(run.exit_status, 1) << arguments[0];
        EXPECT_EQ(run.errors.rfind(prefix, 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find(GetParam().reason), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(read_bytes(launcher), original);
        expect_no_temporary_file();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corruptions, RefusedFile,
    testing::Values(
        FileCorruption{"Empty", [](Bytes& f, const LauncherImage&) { f.clear(); },
                       "no MZ signature"},
        FileCorruption{"WrongMagic", [](Bytes& f, const LauncherImage&) { f[0] = 'X'; },
                       "no MZ signature"},
        FileCorruption{"CutInDosHeader", [](Bytes& f, const LauncherImage&) { f.resize(40); },
                       "truncated"},
        FileCorruption{"CutBeforeSections",
                       [](Bytes& f, const LauncherImage&) { f.resize(pe_header(f) + 100); },
                       "truncated"},
        FileCorruption{"CutInsideArea",
                       [](Bytes& f, const LauncherImage& a) { f.resize(a.area_offset + 500); },
                       "truncated: the data of section .data"},
        FileCorruption{"OptionalHeaderTooShort",
                       [](Bytes& f, const LauncherImage&) { f[pe_header(f) + 20] = 64; },
                       "the optional header is 64 bytes, too short for a PE32 image"},
        FileCorruption{"NoPeSignature",
                       [](Bytes& f, const LauncherImage&) { f[pe_header(f)] = 'X'; },
                       "no PE signature"},
        FileCorruption{"Not386",
                       [](Bytes& f, const LauncherImage&) {
                           f[pe_header(f) + 4] = 0x64;
                           f[pe_header(f) + 5] = 0x86;
                       },
                       "not a 32-bit x86 image (machine 0x8664)"},
        FileCorruption{"Pe32Plus",
                       [](Bytes& f, const LauncherImage&) { f[pe_header(f) + 25] = 0x02; },
                       "not a PE32 image (optional header magic 0x20b)"},
        FileCorruption{"NoArea",
                       [](Bytes& f, const LauncherImage&) { f[command_section(f) + 1] = 'k'; },
                       "no command area"},
        FileCorruption{"AreaBeyondTheEnd",
                       [](Bytes& f, const LauncherImage&) {
                           write_u32(f, command_section(f) + 20, 0x7fff0000);
                       },
                       "runs past the end of the file"},
        FileCorruption{
            "AreaInsideTheHeaders",
            [](Bytes& f, const LauncherImage&) { write_u32(f, command_section(f) + 20, 0); },
            "overlaps the PE headers"},
        FileCorruption{
            "AreaTooSmall",
            [](Bytes& f, const LauncherImage&) { write_u32(f, command_section(f) + 8, 1000); },
            "fewer than the 1051"},
        FileCorruption{"CertificateTableBeyondTheEnd",
                       [](Bytes& f, const LauncherImage&) {
                           write_u32(f, certificate_entry(f), uint32_t(f.size()));
                           write_u32(f, certificate_entry(f) + 4, 8);
                       },
                       "damaged certificate table"},
        FileCorruption{"SignedWithCertificate",
                       [](Bytes& f, const LauncherImage&) { add_fake_certificate_table(f); },
                       "Authenticode certificate"}),
    [](const testing::TestParamInfo<FileCorruption>& test) {
        return std::string(test.param.name);
    });

TEST_F(LauncherStamp, ForceRemovesTheCertificateTable)
{
    Bytes signed_file = original;
    add_fake_certificate_table(signed_file);
    write_bytes(launcher, signed_file);
    EXPECT_EQ(stamp({"set", launcher.string(), "C:\\b.exe"}).exit_status, 1);
    EXPECT_EQ(read_bytes(launcher), signed_file);

    ProgramRun forced = stamp({"set", launcher.string(), "C:\\b.exe", "--force"});
    EXPECT_EQ(forced.exit_status, 0);
    EXPECT_NE(forced.errors.find("warning: the Authenticode signature was removed"),
              std::string::npos)
        << forced.errors;
    Bytes stamped = read_bytes(launcher);
    EXPECT_EQ(stamped.size(), original.size());
    EXPECT_EQ(read_u32(stamped, certificate_entry(stamped)), 0u);
    EXPECT_EQ(read_u32(stamped, certificate_entry(stamped) + 4), 0u);
    EXPECT_EQ(read_u32(stamped, image.checksum_offset), independent::pe_checksum(stamped));
    EXPECT_EQ(shown(launcher), "C:\\b.exe");
}

TEST_F(LauncherStamp, ForceRefusesATableThatDoesNotEndTheFile)
{
    add_fake_certificate_table(original);
    original.resize(original.size() + 16, 'x');
    write_bytes(launcher, original);
    ProgramRun run = stamp({"set", launcher.string(), "C:\\b.exe", "--force"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("does not end the file"), std::string::npos) << run.errors;
    EXPECT_EQ(read_bytes(launcher), original);
}

// An area with no NUL: in a 1.0.0 launcher's .command, a damaged launcher,
// which set mends; in .data, where a NUL is what marks the area as one,
// no launcher at all, left as it is.
TEST_F(LauncherStamp, DamagedAreaIsShownAsSuch)
{
    struct Case {
        const char* name;
        Bytes file;
        std::string reason;
        bool mended;
    };
    for (Case c :
         {Case{"1.0.0", released_launcher("1.0.0", "gcc"),
               "damaged command area: no NUL ends it within its 1051 bytes", true},
          Case{"built", original,
               "no command area (no NUL in the first 1051 bytes of the .data section)", false}}) {
        SCOPED_TRACE(c.name);
        std::fill_n(c.file.begin() + std::ptrdiff_t(image.area_offset), 1051, '#');
        write_bytes(launcher, c.file);
        ProgramRun run = stamp({"show", launcher.string()});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        EXPECT_EQ(stamp({"set", launcher.string(), "b.exe"}).exit_status, c.mended ? 0 : 1);
        if (!c.mended) {
            EXPECT_EQ(read_bytes(launcher), c.file);
        }
    }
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

TEST_P(CommandRefusal, LeavesFileAlone)
{
    ProgramRun run = stamp_exactly(GetParam().command);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find(GetParam().reason), std::string::npos) << run.errors;
    EXPECT_EQ(read_bytes(launcher), original);
    expect_no_temporary_file();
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
        Status strict = check_command(command, false);
        EXPECT_EQ(bool(strict), accepted) << command;
        if (!strict) {
            EXPECT_EQ(strict.error().code, Code::unquoted_path_with_blank) << command;
        }
        EXPECT_TRUE(check_command(command, true)) << command;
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
                                  {"set", "a", "b", "--bogus"},
                                  {"set", "a", "b", "--command-file", "c"},
                                  {"new", "a"},
                                  {"verify"},
                                  {"show", "a", "--codepage", "437"},
                                  {"show", "a", "--codepage", "x"}}) {
        ProgramRun run = stamp(arguments);
        EXPECT_EQ(run.exit_status, 2) << testing::PrintToString(arguments);
        EXPECT_NE(run.errors.find("usage:"), std::string::npos) << run.errors;
    }
    ProgramRun help = stamp({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    for (const char* listed : {"new", "set", "show", "verify", "--command-file", "--codepage",
                               "--output", "--allow-unquoted", "--force", "--version"})
        EXPECT_NE(help.output.find(listed), std::string::npos) << listed;

    ProgramRun version = stamp({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, "launcher-stamp 1.1.0\n");
}

}  // namespace
