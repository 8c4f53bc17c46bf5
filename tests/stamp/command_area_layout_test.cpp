// Where launcher-stamp finds the command area: the first 1,051 bytes of the
// section .data, when they are what stamping writes, or of .command, in the
// launchers that release 1.0.0 made.
#include <algorithm>

#include "stamp_fixture.h"

namespace {

// The area that stamping `command` leaves, from the layout alone: the
// command, its NUL, NUL bytes up to offset 48, two blanks, 1,000 '#' and a
// NUL, the command written over the start.
Bytes stamped_area(const std::string& command)
{
    std::string area = std::string(48, '\0') + "  " + std::string(1000, '#') + '\0';
    area.replace(0, command.size(), command);
    area[command.size()] = '\0';
    return Bytes(area.begin(), area.end());
}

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
        LauncherImage found = read_launcher_image(c.file);
        ASSERT_TRUE(found.found) << found.error;
        EXPECT_EQ(found.area_offset, 0x400u);
        std::string command, error;
        EXPECT_TRUE(read_stored_command_in(c.file, found, command, error)) << error;
        EXPECT_EQ(command, default_command);
    }
}

// .data is a common name: the area there counts only when it holds a NUL
// and, after it, just what stamping leaves.
TEST_F(LauncherStamp, AreaInDataCountsOnlyAsStampingLeavesIt)
{
    struct Case {
        const char* name;
        Bytes area;
        std::string refusal;  // "" when it is a launcher
    };
    auto changed = [](Bytes area, size_t at, unsigned char byte) {
        area[at] = byte;
        return area;
    };
    const std::string short_command = R"(C:\a.exe)";
    for (const Case& c : std::initializer_list<Case>{
             {"Default", stamped_area(default_command), ""},
             {"Empty", stamped_area(""), ""},
             {"Longest", stamped_area(std::string(1050, 'x')), ""},
             {"NulAtTheLastFillerByte", stamped_area(std::string(1049, 'x')), ""},
             {"NoNul", Bytes(1051, '#'),
              "no command area (no NUL in the first 1051 bytes of the .data section)"},
             {"ByteLeftBefore48", changed(stamped_area(short_command), 20, 'x'),
              "the .data section holds 0x78 at offset 20, after its first NUL, where a "
              "launcher holds 0x0"},
             {"BlankChanged", changed(stamped_area(short_command), 49, '#'),
              "holds 0x23 at offset 49, after its first NUL, where a launcher holds 0x20"},
             {"FillerChanged", changed(stamped_area(default_command), 1049, 'x'),
              "holds 0x78 at offset 1049, after its first NUL, where a launcher holds 0x23"},
             {"LastByteNotNul", changed(stamped_area(default_command), 1050, '#'),
              "holds 0x23 at offset 1050, after its first NUL, where a launcher holds 0x0"}}) {
        SCOPED_TRACE(c.name);
        Bytes file = original;
        std::copy(c.area.begin(), c.area.end(), file.begin() + 0x400);
        LauncherImage found = read_launcher_image(file);
        if (c.refusal.empty()) {
            EXPECT_TRUE(found.found) << found.error;
            EXPECT_EQ(found.area_offset, 0x400u);
        } else {
            EXPECT_FALSE(found.found);
            EXPECT_NE(found.error.find(c.refusal), std::string::npos) << found.error;
            EXPECT_NE(found.error.find("not a launcher"), std::string::npos) << found.error;
        }
    }
}

// Where a file has a .command section, the area is there, as in 1.0.0,
// whatever its .data holds.
TEST_F(LauncherStamp, CommandSectionComesBeforeData)
{
    Bytes file = original;
    size_t table = read_u32(file, 0x3c) + 24 + read_u16(file, read_u32(file, 0x3c) + 20);
    auto reloc = std::search(file.begin() + std::ptrdiff_t(table), file.begin() + 0x200,
                             std::begin(".reloc"), std::end(".reloc"));
    ASSERT_NE(reloc, file.begin() + 0x200);
    std::copy_n(".command", 8, reloc);
    LauncherImage found = read_launcher_image(file);
    EXPECT_FALSE(found.found);
    EXPECT_NE(found.error.find("the .command section holds"), std::string::npos) << found.error;
}

}  // namespace
