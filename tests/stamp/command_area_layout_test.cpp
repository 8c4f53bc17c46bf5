// Where launcher-stamp finds the command area: the first 1,051 bytes of the
// section .data, when they are what stamping writes, or of .command, in the
// launchers that release 1.0.0 made.
#include <algorithm>

#include "core/genuine_launcher.h"
#include "independent_pe.h"
#include "pe_edits.h"
#include "stamp_fixture.h"

namespace {

using independent::area_holding;
using independent::area_size;
using independent::capacity;

TEST_F(LauncherStamp, FindsTheAreaAt0x400InBothLayouts)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases{{"built gcc", original},
                            {"1.0.0 gcc", released_launcher("1.0.0", "gcc")},
                            {"1.0.0 clang", released_launcher("1.0.0", "clang")}};
    if (*CLANG_LAUNCHER) cases.push_back({"built clang", read_bytes(CLANG_LAUNCHER)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<LauncherImage> found = read_launcher_image(c.file);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->area_offset, 0x400u);
        Result<std::string> command = read_stored_command_in(c.file, *found);
        ASSERT_TRUE(command);
        EXPECT_EQ(*command, default_command);
    }
}

// .data is a common name: the area there counts when it holds a NUL and,
// after it, just what stamping leaves; or when another tool wrote a
// command and its NUL over the default text and left the rest of the file
// as a carried launcher has it.
TEST_F(LauncherStamp, AreaInDataCountsAsStampingOrAnotherToolLeavesIt)
{
    struct Case {
        const char* name;
        Bytes area;
        // Where the area first differs from what stamping writes after the
        // NUL, the byte there and the filler's; offset 0: nowhere.
        size_t at = 0;
        unsigned char found = 0, filler = 0;
    };
    auto changed = [](Bytes area, size_t at, unsigned char byte) {
        area[at] = byte;
        return area;
    };
    auto hex_edited = [](const std::string& command) {
        Bytes area = area_holding(default_command);
        std::copy(command.begin(), command.end(), area.begin());
        area[command.size()] = '\0';
        return area;
    };
    const std::string short_command = R"(C:\a.exe)";
    for (const Case& c : std::initializer_list<Case>{
             {"Default", area_holding(default_command)},
             {"Empty", area_holding("")},
             {"Longest", area_holding(std::string(capacity, 'x'))},
             {"NulAtTheLastFillerByte", area_holding(std::string(capacity - 1, 'x'))},
             {"ByteLeftBefore48", changed(area_holding(short_command), 20, 'x'), 20, 'x', 0},
             {"BlankChanged", changed(area_holding(short_command), 49, '#'), 49, '#', ' '},
             {"FillerChanged", changed(area_holding(default_command), capacity - 1, 'x'),
              capacity - 1, 'x', '#'},
             {"LastByteNotNul", changed(area_holding(default_command), capacity, '#'), capacity,
              '#', 0},
             {"HexEditorOverTheDefault", hex_edited(short_command), 9,
              static_cast<unsigned char>(default_command[9]), 0}}) {
        SCOPED_TRACE(c.name);
        Bytes file = original;
        pe_edits::put_area(file, c.area);
        Result<LauncherImage> found = read_launcher_image(file);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->area_offset, 0x400u);
        ASSERT_EQ(found->written_by_another_tool.has_value(), c.at != 0);
        if (c.at != 0) {
            const Error& left = *found->written_by_another_tool;
            EXPECT_EQ(left.code, Code::area_not_stamped);
            EXPECT_EQ(left.facts.offset, c.at);
            EXPECT_EQ(left.facts.value, c.found);
            EXPECT_EQ(left.facts.limit, c.filler);
        }
        // Such a file is a launcher when the rest of it is one's ...
        EXPECT_TRUE(read_launcher_file(file, carried_launchers()));
        // ... and not when its code is another's too.
        file[independent::section_named(file, ".text").raw_offset] ^= 0xff;
        Result<LauncherImage> other = read_launcher_file(file, carried_launchers());
        EXPECT_EQ(bool(other), c.at == 0);
        if (!other) {
            EXPECT_EQ(other.error().code, Code::area_not_stamped);
        }
    }
}

TEST_F(LauncherStamp, AreaInDataWithoutNulIsNoArea)
{
    Bytes file = original;
    pe_edits::put_area(file, Bytes(area_size, '#'));
    Result<LauncherImage> found = read_launcher_image(file);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().code, Code::area_without_nul);
}

// Where a file has a .command section, the area is there, as in 1.0.0,
// whatever its .data holds.
TEST_F(LauncherStamp, CommandSectionComesBeforeData)
{
    Bytes file = original;
    pe_edits::rename_section(file, independent::section_named(file, ".reloc"), ".command");
    Result<LauncherImage> found = read_launcher_image(file);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().code, Code::area_section_too_small);
    EXPECT_EQ(found.error().facts.name, ".command");
}

}  // namespace

// A launcher whose command another tool wrote over the default text, as a
// hex editor would: show reads it, verify says what the area holds after
// the NUL, and set writes the filler again.
TEST_F(LauncherStamp, CommandWrittenByAnotherToolIsReadAndStampedAgain)
{
    Bytes file = original;
    size_t area = independent::area_offset(file);
    std::string command = R"(C:\a.exe)";
    std::copy(command.begin(), command.end(), file.begin() + std::ptrdiff_t(area));
    file[area + command.size()] = '\0';
    write_bytes(launcher, file);

    EXPECT_EQ(shown(launcher), command);
    ProgramRun verify = stamp({"verify", launcher.string()});
    EXPECT_EQ(verify.exit_status, 0) << verify.errors;
    EXPECT_EQ(verify.output,
              launcher.string() +
                  ": genuine launcher, gcc build, unsigned; its command uses 8 of 1,050 bytes; "
                  "after the NUL that ends its command, its area holds what another tool left "
                  "there (0x6c at offset 9, where set writes 0x0); it starts: C:\\a.exe\n");

    ASSERT_EQ(stamp_exactly(command).exit_status, 0);
    EXPECT_EQ(independent::area_in(read_bytes(launcher)), independent::area_holding(command));
}
