// launcher-stamp set and show, run as users run them, on copies of the
// built launcher: round trips, what changes in the file, and refusals.
#include <algorithm>

#include "case_name.h"
#include "core/command_rules.h"
#include "independent_pe.h"
#include "pe_edits.h"
#include "stamp_fixture.h"

namespace {

using namespace std::string_literals;
using independent::area_size;
using independent::checksum_offset;
using independent::pe_header;
using independent::section_named;

struct NamedCommand {
    const char* name;
    std::string command;
};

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
    EXPECT_EQ(independent::area_in(stamped), independent::area_holding(command));
    size_t area = independent::area_offset(original), checksum = checksum_offset(original);
    for (size_t i = 0; i < stamped.size(); ++i) {
        bool in_area = i >= area && i < area + area_size;
        bool in_checksum = i >= checksum && i < checksum + 4;
        if (!in_area && !in_checksum) {
            ASSERT_EQ(stamped[i], original[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(independent::u32(stamped, checksum), independent::pe_checksum(stamped));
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
    case_name);

TEST_F(LauncherStamp, BuiltChecksumIsTheOneItRecomputes)
{
    EXPECT_NE(independent::u32(original, checksum_offset(original)), 0u);
    EXPECT_EQ(independent::u32(original, checksum_offset(original)),
              independent::pe_checksum(original));
}

TEST_F(LauncherStamp, ZeroChecksumStaysZero)
{
    pe_edits::put_u32(original, checksum_offset(original), 0);
    write_bytes(launcher, original);
    ASSERT_EQ(stamp({"set", launcher.string(), "x.exe"}).exit_status, 0);
    EXPECT_EQ(independent::u32(read_bytes(launcher), checksum_offset(original)), 0u);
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
    void (*corrupt)(Bytes& file);
    std::string reason;  // what the message must say
};

independent::SectionEntry data_section(const Bytes& file)
{
    return section_named(file, ".data");
}

class RefusedFile : public LauncherStamp, public testing::WithParamInterface<FileCorruption> {};

TEST_P(RefusedFile, IsLeftAlone)
{
    GetParam().corrupt(original);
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
        FileCorruption{"Empty", [](Bytes& f) { f.clear(); }, "no MZ signature"},
        FileCorruption{"WrongMagic", [](Bytes& f) { f[0] = 'X'; }, "no MZ signature"},
        FileCorruption{"CutInDosHeader", [](Bytes& f) { f.resize(40); }, "truncated"},
        FileCorruption{"CutBeforeSections", [](Bytes& f) { f.resize(pe_header(f) + 100); },
                       "truncated"},
        FileCorruption{"CutInsideArea",
                       [](Bytes& f) { f.resize(independent::area_offset(f) + 500); },
                       "truncated: the data of section .data"},
        FileCorruption{"OptionalHeaderTooShort", [](Bytes& f) { f[pe_header(f) + 20] = 64; },
                       "the optional header is 64 bytes, too short for a PE32 image"},
        FileCorruption{"NoPeSignature", [](Bytes& f) { f[pe_header(f)] = 'X'; }, "no PE signature"},
        FileCorruption{"Not386",
                       [](Bytes& f) {
                           f[pe_header(f) + 4] = 0x64;
                           f[pe_header(f) + 5] = 0x86;
                       },
                       "not a 32-bit x86 image (machine 0x8664)"},
        FileCorruption{"Pe32Plus", [](Bytes& f) { f[pe_header(f) + 25] = 0x02; },
                       "not a PE32 image (optional header magic 0x20b)"},
        FileCorruption{"NoArea",
                       [](Bytes& f) { pe_edits::rename_section(f, data_section(f), ".kata"); },
                       "no command area"},
        FileCorruption{"AreaBeyondTheEnd",
                       [](Bytes& f) { pe_edits::set_raw_offset(f, data_section(f), 0x7fff0000); },
                       "runs past the end of the file"},
        FileCorruption{"AreaInsideTheHeaders",
                       [](Bytes& f) { pe_edits::set_raw_offset(f, data_section(f), 0); },
                       "overlaps the PE headers"},
        FileCorruption{"AreaTooSmall",
                       [](Bytes& f) { pe_edits::set_virtual_size(f, data_section(f), 1000); },
                       "fewer than the 1051"},
        FileCorruption{"CertificateTableBeyondTheEnd",
                       [](Bytes& f) { pe_edits::name_certificate_table(f, f.size(), 8); },
                       "damaged certificate table"},
        FileCorruption{"SignedWithCertificate",
                       [](Bytes& f) { pe_edits::add_certificate_table(f); },
                       "Authenticode certificate"}),
    case_name);

TEST_F(LauncherStamp, ForceRemovesTheCertificateTable)
{
    Bytes signed_file = original;
    pe_edits::add_certificate_table(signed_file);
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
    EXPECT_EQ(independent::certificate_offset(stamped), 0u);
    EXPECT_EQ(independent::certificate_size(stamped), 0u);
    EXPECT_EQ(independent::u32(stamped, checksum_offset(stamped)),
              independent::pe_checksum(stamped));
    EXPECT_EQ(shown(launcher), "C:\\b.exe");
}

TEST_F(LauncherStamp, ForceRefusesATableThatDoesNotEndTheFile)
{
    pe_edits::add_certificate_table(original);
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
        pe_edits::put_area(c.file, Bytes(area_size, '#'));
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
    case_name);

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
    EXPECT_EQ(version.output, "launcher-stamp 1.2.0\n");
}

}  // namespace
