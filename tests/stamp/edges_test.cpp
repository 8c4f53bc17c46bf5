// launcher-stamp one byte either side of its limits: the ranges that verify
// exempts, the header fields that say where the command area is, and input
// that is not text (the edges of the warnings about a command are among
// tests/support/command_warning_cases.h). Offsets come from the file's own
// headers, read here (independent_pe.h), not from the tool.
#include "case_name.h"
#include "independent_pe.h"
#include "pe_edits.h"
#include "stamp_fixture.h"

namespace {

using namespace std::string_literals;
using independent::area_section;
using independent::area_size;
using independent::capacity;
using independent::hex;
using independent::section_named;
using independent::sections;

struct VerifyEdge {
    const char* name;
    std::function<void(Bytes&)> alter;
    std::function<std::string(const Bytes&)> difference;
};

class VerifyEdges : public LauncherStamp, public testing::WithParamInterface<VerifyEdge> {};

TEST_P(VerifyEdges, ByteJustOutside)
{
    Bytes altered = original;
    GetParam().alter(altered);
    write_bytes(launcher, altered);
    ProgramRun run = stamp({"verify", launcher.string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, "");
    std::string expected = "launcher-stamp: " + launcher.string() +
                           ": not a genuine launcher: " + GetParam().difference(original) +
                           ", compared with the ";
    EXPECT_EQ(run.errors.rfind(expected, 0), 0u) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, VerifyEdges,
    testing::Values(
        // Subsystem, the 2 bytes after the 4 of CheckSum.
        VerifyEdge{"SubsystemAfterTheChecksum",
                   [](Bytes& f) { f[independent::checksum_offset(f) + 4] ^= 1; },
                   [](const Bytes& f) {
                       return "the PE headers differ at file offset " +
                              hex(independent::checksum_offset(f) + 4);
                   }},
        VerifyEdge{"FirstByteAfterTheArea",
                   [](Bytes& f) { f[area_section(f).raw_offset + area_size] ^= 1; },
                   [](const Bytes& f) {
                       return "data differs at file offset " +
                              hex(area_section(f).raw_offset + area_size) + " (" +
                              area_section(f).name + ")";
                   }},
        VerifyEdge{"FirstByteOfTheCode",
                   [](Bytes& f) { f[section_named(f, ".text").raw_offset] ^= 1; },
                   [](const Bytes& f) {
                       return "code differs at file offset " +
                              hex(section_named(f, ".text").raw_offset) + " (.text)";
                   }},
        VerifyEdge{"BytesAfterTheCertificateTable",
                   [](Bytes& f) {
                       pe_edits::add_certificate_table(f);
                       f.resize(f.size() + 16, 'x');
                   },
                   [](const Bytes&) {
                       return "16 bytes follow the certificate table, at the end of the file"s;
                   }}),
    case_name);

// The exemptions themselves: a changed checksum and a new command still
// leave a genuine launcher, and so does a certificate table, whose signature
// is all that is left to check then (this one holds none).
TEST_F(LauncherStamp, VerifyExemptsChecksumAreaAndCertificateTable)
{
    Bytes changed = original;
    pe_edits::put_u32(changed, independent::checksum_offset(changed), 0xfedcba98);
    pe_edits::put_area(changed, independent::area_holding(std::string(capacity, 'x')));
    write_bytes(launcher, changed);
    ProgramRun run = stamp({"verify", launcher.string()});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.output, launcher.string() +
                              ": genuine launcher, gcc build, unsigned; its command uses 1,050 of "
                              "1,050 bytes; it starts: " +
                              std::string(capacity, 'x') + "\n");

    pe_edits::add_certificate_table(changed);
    write_bytes(launcher, changed);
    run = stamp({"verify", launcher.string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors.rfind("launcher-stamp: " + launcher.string() +
                                   ": not a genuine launcher: its signature cannot be read: ",
                               0),
              0u)
        << run.errors;
}

struct BadInput {
    const char* name;
    std::vector<std::string> options;  // after "set LAUNCHER"
    std::string reason;                // the start of the message after "FILE: "
};

class BadInputs : public LauncherStamp, public testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, AreRefused)
{
    fs::create_directories(folder / "a folder");
    std::vector<std::string> arguments{"set", launcher.string()};
    for (const std::string& option : GetParam().options)
        arguments.push_back(option == "FOLDER" ? (folder / "a folder").string() : option);
    ProgramRun run = stamp(arguments);
    EXPECT_EQ(run.exit_status, 1);
    std::string reason = GetParam().reason;
    if (reason.rfind("FOLDER", 0) == 0) reason = (folder / "a folder").string() + reason.substr(6);
    EXPECT_EQ(run.errors.rfind("launcher-stamp: " + launcher.string() + ": " + reason, 0), 0u)
        << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(read_bytes(launcher), original);
    expect_no_temporary_file();
}

const std::string not_utf8 =
    "the command is not valid UTF-8 text; give its exact bytes with --command-file\n";

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputs,
    testing::Values(
        BadInput{"LoneContinuationByte", {"C:\\\x80.exe"}, not_utf8},
        BadInput{"LoneLeadByte", {"C:\\\xfc.exe"}, not_utf8},
        BadInput{"LoneContinuationByteAsUtf8", {"C:\\\x80.exe", "--codepage", "65001"}, not_utf8},
        BadInput{"LoneLeadByteAsUtf8", {"C:\\\xfc.exe", "--codepage", "65001"}, not_utf8},
        BadInput{"CommandFileIsAFolder",
                 {"--command-file", "FOLDER"},
                 "FOLDER: is a folder, not a regular file\n"},
        BadInput{"CommandFileIsADevice",
                 {"--command-file", "/dev/null"},
                 "/dev/null: is a character device, not a regular file\n"}),
    case_name);

// Only the one trailing newline goes: a file of CRLF alone is the empty
// command, not a carriage return.
TEST_F(LauncherStamp, CommandFileOfCrlfAloneIsTheEmptyCommand)
{
    ProgramRun run = stamp_exactly("\r\n");
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors,
              "launcher-stamp: " + launcher.string() +
                  ": warning: the command is empty, so the line that the launcher starts "
                  "begins with the blank that it puts before its own arguments, and Windows "
                  "starts nothing from such a line: the launcher exits 1; give it the command "
                  "of a program to start\n");
    EXPECT_EQ(independent::area_in(read_bytes(launcher)), independent::area_holding(""));
}

struct HeaderLimit {
    const char* name;
    std::function<void(Bytes&)> alter;
    bool accepted;
};

class HeaderLimits : public LauncherStamp, public testing::WithParamInterface<HeaderLimit> {};

TEST_P(HeaderLimits, ToTheByte)
{
    GetParam().alter(original);
    write_bytes(launcher, original);
    ProgramRun show = stamp({"show", launcher.string()});
    ProgramRun set = stamp({"set", launcher.string(), R"(C:\new.exe)"});
    if (GetParam().accepted) {
        EXPECT_EQ(show.exit_status, 0) << show.errors;
        EXPECT_EQ(show.output, default_command + "\n");
        EXPECT_EQ(set.exit_status, 0) << set.errors;
        EXPECT_EQ(shown(launcher), R"(C:\new.exe)");
    } else {
        for (const ProgramRun& run : {show, set}) {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.errors.rfind("launcher-stamp: " + launcher.string() + ": ", 0), 0u)
                << run.errors;
        }
        EXPECT_EQ(read_bytes(launcher), original);
        expect_no_temporary_file();
    }
}

size_t section_table_end(const Bytes& f)
{
    return sections(f).back().entry + 40;
}

// An optional header of 128 bytes (the standard fields and 4 data
// directories) that still says 16: the section table follows at 128, and
// what lies there is not a certificate entry.
void shorten_optional_header_to_128(Bytes& f)
{
    size_t optional = independent::optional_header(f);
    size_t table = sections(f).front().entry, count = sections(f).size();
    std::copy(f.begin() + std::ptrdiff_t(table), f.begin() + std::ptrdiff_t(table + 40 * count),
              f.begin() + std::ptrdiff_t(optional + 128));
    std::fill(f.begin() + std::ptrdiff_t(optional + 128 + 40 * count),
              f.begin() + std::ptrdiff_t(table + 40 * count), 0);
    f[independent::pe_header(f) + 20] = 128;
    f[independent::pe_header(f) + 21] = 0;
    ASSERT_EQ(independent::u32(f, optional + 92), 16u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HeaderLimits,
    testing::Values(
        HeaderLimit{"VirtualSizeOfTheAreaAlone",
                    [](Bytes& f) { pe_edits::set_virtual_size(f, area_section(f), area_size); },
                    true},
        HeaderLimit{"VirtualSizeOneShort",
                    [](Bytes& f) { pe_edits::set_virtual_size(f, area_section(f), area_size - 1); },
                    false},
        HeaderLimit{"RawSizeOfTheAreaAlone",
                    [](Bytes& f) { pe_edits::set_raw_size(f, area_section(f), area_size); }, true},
        HeaderLimit{"RawSizeOneShort",
                    [](Bytes& f) { pe_edits::set_raw_size(f, area_section(f), area_size - 1); },
                    false},
        HeaderLimit{"RawOffsetInTheSectionTablesLastByte",
                    [](Bytes& f) {
                        pe_edits::set_raw_offset(f, area_section(f),
                                                 uint32_t(section_table_end(f) - 1));
                    },
                    false},
        HeaderLimit{"FileEndsOneByteShortOfTheArea",
                    [](Bytes& f) { f.resize(area_section(f).raw_offset + area_size - 1); }, false},
        HeaderLimit{"CertificateTableOnTheAreasLastByte",
                    [](Bytes& f) {
                        size_t at = area_section(f).raw_offset + area_size - 1;
                        pe_edits::name_certificate_table(f, at, f.size() - at);
                    },
                    false},
        HeaderLimit{"ShortOptionalHeaderWith16Directories", shorten_optional_header_to_128, true}),
    case_name);

}  // namespace
