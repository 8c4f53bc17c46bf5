// What launcher-stamp writes, checked against values worked out without
// its code: the PE checksum by its definition, and the command area by its
// layout, byte for byte.
#include "independent_pe.h"
#include "pe_edits.h"
#include "stamp_fixture.h"

namespace {

using independent::area_in;

// Whatever the CheckSum field held before (here all four of its bytes
// non-zero), it is counted as zero in the new checksum.
TEST_F(LauncherStamp, ChecksumIsTheDocumentedOne)
{
    for (uint32_t before : {0x12345678u, 0xffffffffu}) {
        SCOPED_TRACE(before);
        Bytes file = original;
        pe_edits::put_u32(file, independent::checksum_offset(file), before);
        write_bytes(launcher, file);
        ASSERT_EQ(stamp({"set", launcher.string(), R"(C:\b.exe)"}).exit_status, 0);
        Bytes stamped = read_bytes(launcher);
        EXPECT_EQ(independent::u32(stamped, independent::checksum_offset(stamped)),
                  independent::pe_checksum(stamped));
    }
}

// A shorter command after a longer one: the filler after its NUL is
// written anew, and nothing of the old command's tail is left.
TEST_F(LauncherStamp, AShorterCommandLeavesNothingOfTheLongerOne)
{
    for (const std::string& command :
         {"C:\\a.exe " + std::string(1041, 'x'), std::string(R"(C:\b.exe -q)"), std::string()}) {
        SCOPED_TRACE(command.size());
        ASSERT_EQ(stamp_exactly(command).exit_status, 0);
        Bytes stamped = read_bytes(launcher);
        EXPECT_EQ(area_in(stamped), independent::area_holding(command));
        EXPECT_EQ(independent::u32(stamped, independent::checksum_offset(stamped)),
                  independent::pe_checksum(stamped));
    }
}

// The built launcher's own area is the layout's, from its first byte.
TEST_F(LauncherStamp, BuiltAreaIsTheDefaultLayout)
{
    EXPECT_EQ(area_in(original), independent::area_holding(default_command));
    Bytes literal(default_command.begin(), default_command.end());
    literal.push_back('\0');
    literal.insert(literal.end(), {' ', ' '});
    literal.insert(literal.end(), 1000, '#');
    literal.push_back('\0');
    EXPECT_EQ(area_in(original), literal);
}

}  // namespace
