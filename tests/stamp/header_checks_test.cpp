// Crafted headers: each case is one fault put into the built launcher, with
// which stamping would change more than the command area, or write a file
// that does not start. set (even with --force), show and verify refuse it,
// naming the fault, and change nothing. And the checksum that stamping
// writes, wherever the PE header lies.
#include "case_name.h"
#include "independent_pe.h"
#include "pe_edits.h"
#include "stamp_fixture.h"

namespace {

using independent::area_section;
using independent::hex;
using independent::optional_header;
using independent::SectionEntry;
using pe_edits::name_certificate_table;

const std::string rebuild = "; give a launcher.exe as built, or rebuild it";

// The built launcher's sections by role: code, the one holding the command
// area (independent::area_section, the first after the code), and the
// relocations, last in the file.
SectionEntry code(const Bytes& f)
{
    return independent::sections(f).at(0);
}
SectionEntry relocations(const Bytes& f)
{
    return independent::sections(f).at(2);
}

std::string data_of(const SectionEntry& s)
{
    return std::to_string(s.raw_size) + " bytes at " + hex(s.raw_offset);
}

void move_section(Bytes& f, const SectionEntry& s, size_t raw_offset)
{
    pe_edits::set_raw_offset(f, s, uint32_t(raw_offset));
}

struct HeaderFault {
    const char* name;
    std::function<void(Bytes&)> put_in;
    std::function<std::string(const Bytes&)> reason;  // from the file with the fault
};

class HeaderFaults : public LauncherStamp, public testing::WithParamInterface<HeaderFault> {};

TEST_P(HeaderFaults, AreRefused)
{
    Bytes faulty = original;
    GetParam().put_in(faulty);
    write_bytes(launcher, faulty);
    std::string expected =
        "launcher-stamp: " + launcher.string() + ": " + GetParam().reason(faulty) + "\n";
    for (const auto& arguments :
         {std::vector<std::string>{"set", launcher.string(), R"(C:\b.exe)", "--force"},
          std::vector<std::string>{"show", launcher.string()},
          std::vector<std::string>{"verify", launcher.string()}}) {
        SCOPED_TRACE(arguments[0]);
        ProgramRun run = stamp(arguments);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, expected);
    }
    EXPECT_EQ(read_bytes(launcher), faulty);
    expect_no_temporary_file();
}

// The first section, in the table's order, whose data the file cuts off.
std::string truncated(const Bytes& f, const SectionEntry& s)
{
    return "truncated: the data of section " + s.name + " (" + data_of(s) +
           ") runs past the end of the file (" + std::to_string(f.size()) + " bytes)" + rebuild;
}

std::string truncated_relocations(const Bytes& f)
{
    return truncated(f, relocations(f));
}

std::string overlap(const SectionEntry& before, const SectionEntry& after)
{
    return "the data of sections " + before.name + " (" + data_of(before) + ") and " + after.name +
           " (" + data_of(after) + ") overlap, so stamping one would change the other" + rebuild;
}

std::string certificate_over(const Bytes& f, const SectionEntry& s)
{
    return "damaged certificate table: its directory entry names " +
           std::to_string(independent::certificate_size(f)) + " bytes at " +
           hex(independent::certificate_offset(f)) + ", which overlap the data of section " +
           s.name + " (" + data_of(s) + ")" + rebuild;
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, HeaderFaults,
    testing::Values(
        // Cut just after the command area: the area is whole, the rest is not.
        HeaderFault{"CutAtTheAreasEnd",
                    [](Bytes& f) { f.resize(area_section(f).raw_offset + independent::area_size); },
                    [](const Bytes& f) { return truncated(f, area_section(f)); }},
        HeaderFault{"LastByteCutOff", [](Bytes& f) { f.pop_back(); }, truncated_relocations},
        HeaderFault{"LastSectionCutOff", [](Bytes& f) { f.resize(relocations(f).raw_offset); },
                    truncated_relocations},
        HeaderFault{"AreaInsideTheCode",
                    [](Bytes& f) { move_section(f, area_section(f), code(f).raw_offset + 0x100); },
                    [](const Bytes& f) { return overlap(code(f), area_section(f)); }},
        HeaderFault{
            "RelocationsOverTheArea",
            [](Bytes& f) { move_section(f, relocations(f), area_section(f).raw_offset + 0x200); },
            [](const Bytes& f) { return overlap(area_section(f), relocations(f)); }},
        HeaderFault{"CodeInsideTheHeaders", [](Bytes& f) { move_section(f, code(f), 0x100); },
                    [](const Bytes& f) {
                        return "the data of section " + code(f).name + " (" + data_of(code(f)) +
                               ") overlaps the PE headers, which end at " +
                               hex(independent::u32(f, optional_header(f) + 60)) + rebuild;
                    }},
        HeaderFault{"HeadersOverTheCode",
                    [](Bytes& f) {
                        pe_edits::put_u32(f, optional_header(f) + 60, code(f).raw_offset + 0x100);
                    },
                    [](const Bytes& f) {
                        return "the data of section " + code(f).name + " (" + data_of(code(f)) +
                               ") overlaps the PE headers, which end at " +
                               hex(code(f).raw_offset + 0x100) + rebuild;
                    }},
        HeaderFault{
            "CertificateTableBeforeTheArea",
            [](Bytes& f) { name_certificate_table(f, area_section(f).raw_offset - 16, 16); },
            [](const Bytes& f) {
                return "damaged certificate table: its directory entry names 16 bytes at " +
                       hex(area_section(f).raw_offset - 16) +
                       ", which do not lie after the command area within the file (" +
                       std::to_string(f.size()) + " bytes)" + rebuild;
            }},
        // What `set --force` would cut off as the certificate table.
        HeaderFault{"CertificateTableOverRelocationsEnd",
                    [](Bytes& f) { name_certificate_table(f, f.size() - 16, 16); },
                    [](const Bytes& f) { return certificate_over(f, relocations(f)); }},
        HeaderFault{"CertificateTableOverAreaSection",
                    [](Bytes& f) { name_certificate_table(f, relocations(f).raw_offset - 8, 24); },
                    [](const Bytes& f) { return certificate_over(f, area_section(f)); }}),
    case_name);

// The certificate table's entry is the fifth data directory: a header that
// says it has five has it, one that says four has not, whatever bytes lie
// where the fifth would be.
TEST_F(LauncherStamp, TheCertificateEntryCountsFromFiveDataDirectories)
{
    for (uint32_t count : {4u, 5u}) {
        SCOPED_TRACE(count);
        Bytes f = original;
        pe_edits::add_certificate_table(f);
        pe_edits::put_u32(f, optional_header(f) + 92, count);
        Result<LauncherImage> read = read_launcher_image(f);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->is_signed(), count == 5);
    }
}

// Every length that holds the whole command area but not the whole file.
TEST_F(LauncherStamp, EveryShorterLengthIsRefusedAsTruncated)
{
    for (size_t length = independent::area_offset(original) + independent::area_size;
         length < original.size(); ++length) {
        Bytes cut(original.begin(), original.begin() + std::ptrdiff_t(length));
        Result<LauncherImage> read = read_launcher_image(cut);
        ASSERT_FALSE(read) << length;
        ASSERT_EQ(read.error().code, Code::section_data_past_end) << length;
    }
}

// The PE checksum of `f` with its CheckSum field as zero, summed here as
// 32-bit words: a computation of its own, not launcher-stamp's.
uint32_t checksum_with_field_zeroed(Bytes f, size_t field)
{
    std::fill_n(f.begin() + std::ptrdiff_t(field), 4, 0);
    size_t size = f.size();
    f.resize((size + 3) / 4 * 4, 0);
    uint64_t sum = 0;
    for (size_t at = 0; at < f.size(); at += 4) {
        sum += independent::u32(f, at);
        sum = (sum & 0xffffffff) + (sum >> 32);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    sum = (sum & 0xffff) + (sum >> 16);
    return uint32_t(sum & 0xffff) + uint32_t(size);
}

struct HeaderOffset {
    const char* name;
    size_t e_lfanew;
};

class PeHeaderOffsets : public LauncherStamp, public testing::WithParamInterface<HeaderOffset> {};

// The headers moved by a few bytes, within their padding, so that the
// CheckSum field lies at each alignment.
TEST_P(PeHeaderOffsets, StampedChecksumIsRight)
{
    const size_t e_lfanew = GetParam().e_lfanew;
    size_t pe = independent::pe_header(original), shift = e_lfanew - pe;
    size_t headers_end = code(original).raw_offset;
    ASSERT_TRUE(std::all_of(original.begin() + std::ptrdiff_t(headers_end - shift),
                            original.begin() + std::ptrdiff_t(headers_end),
                            [](unsigned char b) { return b == 0; }));
    std::copy_backward(original.begin() + std::ptrdiff_t(pe),
                       original.begin() + std::ptrdiff_t(headers_end - shift),
                       original.begin() + std::ptrdiff_t(headers_end));
    std::fill_n(original.begin() + std::ptrdiff_t(pe), shift, 0);
    pe_edits::put_u32(original, 0x3c, uint32_t(e_lfanew));
    write_bytes(launcher, original);

    ProgramRun run = stamp({"set", launcher.string(), R"(C:\Tools\tool.exe --x)"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    Bytes stamped = read_bytes(launcher);
    size_t field = e_lfanew + 24 + 64;
    EXPECT_EQ(independent::u32(stamped, field), checksum_with_field_zeroed(stamped, field));
}

INSTANTIATE_TEST_SUITE_P(CheckSumField, PeHeaderOffsets,
                         testing::Values(HeaderOffset{"ELfanew0x80", 0x80},
                                         HeaderOffset{"ELfanew0x81", 0x81},
                                         HeaderOffset{"ELfanew0x82", 0x82},
                                         HeaderOffset{"ELfanew0x83", 0x83}),
                         case_name);

}  // namespace
