// The built launcher.exe as a file: what kind of PE image it is, what it
// imports, and where its command area lies. Reads the headers with the
// tests' own reader (independent_pe.h), every read checked against the
// file's size.
//
//   launcher_image_tests [--launcher=PATH]
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "core/launcher_image.h"
#include "image_test_paths.h"
#include "independent_pe.h"

namespace {

std::string launcher_path = BUILT_LAUNCHER;

constexpr uint32_t scn_code = 0x20, scn_initialized_data = 0x40, scn_execute = 0x20000000,
                   scn_read = 0x40000000, scn_write = 0x80000000;

using Section = independent::SectionEntry;

struct Image {
    Bytes file;
    size_t pe = 0, optional = 0;
    std::vector<Section> sections;

    uint32_t u16(size_t at) const { return independent::u16(file, at); }
    uint32_t u32(size_t at) const { return independent::u32(file, at); }
    uint32_t directory_rva(int entry) const { return u32(optional + 96 + 8 * size_t(entry)); }
    uint32_t directory_size(int entry) const { return u32(optional + 100 + 8 * size_t(entry)); }

    size_t offset_of_rva(uint32_t rva) const
    {
        for (const Section& s : sections)
            if (rva >= s.rva && rva < s.rva + std::max(s.virtual_size, s.raw_size))
                return s.raw_offset + (rva - s.rva);
        throw std::out_of_range("RVA outside every section");
    }

    std::string text_at_rva(uint32_t rva) const
    {
        size_t at = offset_of_rva(rva);
        auto end = std::find(file.begin() + std::ptrdiff_t(at), file.end(), '\0');
        if (end == file.end()) throw std::out_of_range("unterminated name");
        return std::string(file.begin() + std::ptrdiff_t(at), end);
    }
};

class LauncherImage : public testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(launcher_path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot open " << launcher_path;
        image.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GE(image.file.size(), 0x40u);
        ASSERT_EQ(image.file[0], 'M');
        ASSERT_EQ(image.file[1], 'Z');
        image.pe = independent::pe_header(image.file);
        ASSERT_EQ(image.u32(image.pe), 0x4550u);  // "PE\0\0"
        image.optional = independent::optional_header(image.file);
        image.sections = independent::sections(image.file);
    }

    Image image;
};

TEST_F(LauncherImage, IsA32BitGuiProgramForWindows4WithAslrAndNx)
{
    EXPECT_EQ(image.u16(image.pe + 4), 0x14cu);  // i386
    // A real link time, as ordinary programs have: after 2020-01-01.
    EXPECT_GT(image.u32(image.pe + 8), 1577836800u);
    uint32_t characteristics = image.u16(image.pe + 22);
    EXPECT_TRUE(characteristics & 0x0002);               // executable
    EXPECT_FALSE(characteristics & 0x2000);              // not a DLL
    EXPECT_FALSE(characteristics & 0x0001);              // relocations kept
    EXPECT_EQ(image.u16(image.optional), 0x10bu);        // PE32
    EXPECT_EQ(image.u32(image.optional + 32), 0x1000u);  // SectionAlignment
    EXPECT_EQ(image.u32(image.optional + 36), 0x200u);   // FileAlignment
    EXPECT_EQ(image.u16(image.optional + 48), 4u);       // subsystem version 4.0
    EXPECT_EQ(image.u16(image.optional + 50), 0u);
    EXPECT_EQ(image.u16(image.optional + 68), 2u);  // Windows GUI
    uint32_t dll_characteristics = image.u16(image.optional + 70);
    EXPECT_TRUE(dll_characteristics & 0x0040);  // DYNAMIC_BASE
    EXPECT_TRUE(dll_characteristics & 0x0100);  // NX_COMPAT
    EXPECT_EQ(image.directory_size(2), 0u);     // no resources
    EXPECT_NE(image.directory_size(5), 0u);     // base relocations
    EXPECT_EQ(image.directory_size(4), 0u);     // unsigned
}

// A budget, not a measurement: the launcher is 3,072 bytes as built, the
// least that its layout allows; this catches growth by a whole block.
TEST_F(LauncherImage, FitsItsSizeBudget)
{
    EXPECT_LE(image.file.size(), 3584u);
}

// What static scanners look for in an ordinary program: the DOS stub that
// linkers write (this is GNU ld's, in both builds), and standard section
// names only.
TEST_F(LauncherImage, HasTheStandardDosStubAndSectionNames)
{
    const unsigned char standard_stub[0x80] = {
        0x4d, 0x5a, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00,
        0x00, 0xb8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x80, 0x00, 0x00, 0x00, 0x0e, 0x1f, 0xba, 0x0e, 0x00, 0xb4, 0x09, 0xcd, 0x21, 0xb8, 0x01,
        0x4c, 0xcd, 0x21, 'T',  'h',  'i',  's',  ' ',  'p',  'r',  'o',  'g',  'r',  'a',  'm',
        ' ',  'c',  'a',  'n',  'n',  'o',  't',  ' ',  'b',  'e',  ' ',  'r',  'u',  'n',  ' ',
        'i',  'n',  ' ',  'D',  'O',  'S',  ' ',  'm',  'o',  'd',  'e',  '.',  '\r', '\r', '\n',
        '$',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_GE(image.file.size(), sizeof standard_stub);
    EXPECT_TRUE(std::equal(std::begin(standard_stub), std::end(standard_stub), image.file.begin()));

    std::vector<std::string> names;
    for (const Section& s : image.sections) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{".text", ".data", ".reloc"}));
}

TEST_F(LauncherImage, NoCodeIsWritable)
{
    for (const Section& s : image.sections) {
        if (s.characteristics & (scn_code | scn_execute)) {
            EXPECT_FALSE(s.characteristics & scn_write) << s.name;
        }
    }
}

TEST_F(LauncherImage, ImportsTheSixKernel32FunctionsAndNothingElse)
{
    std::set<std::string> dlls, functions;
    for (size_t at = image.offset_of_rva(image.directory_rva(1));; at += 20) {
        uint32_t lookup = image.u32(at), name = image.u32(at + 12);
        if (lookup == 0 && name == 0) break;
        dlls.insert(image.text_at_rva(name));
        for (size_t thunk = image.offset_of_rva(lookup);; thunk += 4) {
            uint32_t entry = image.u32(thunk);
            if (entry == 0) break;
            ASSERT_FALSE(entry & 0x80000000) << "import by ordinal";
            functions.insert(image.text_at_rva(entry + 2));
        }
    }
    EXPECT_EQ(dlls, std::set<std::string>{"KERNEL32.dll"});
    EXPECT_EQ(functions, (std::set<std::string>{"ExitProcess", "GetCommandLineA", "IsDBCSLeadByte",
                                                "WinExec", "lstrcatA", "lstrcpyA"}));
}

TEST_F(LauncherImage, DefaultAreaIsOnceAtItsSectionStart)
{
    Bytes area = independent::area_holding(R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings")");
    std::vector<size_t> found;
    for (auto at = image.file.begin();
         (at = std::search(at, image.file.end(), area.begin(), area.end())) != image.file.end();
         ++at)
        found.push_back(size_t(at - image.file.begin()));
    ASSERT_EQ(found.size(), 1u);

    auto command = std::find_if(image.sections.begin(), image.sections.end(),
                                [](const Section& s) { return s.name == ".data"; });
    ASSERT_NE(command, image.sections.end());
    EXPECT_EQ(found[0], command->raw_offset);
    EXPECT_EQ(found[0], 0x400u);  // where 1.0.0 had it too
    EXPECT_GE(command->virtual_size, independent::area_size);
    EXPECT_GE(command->raw_size, independent::area_size);
    EXPECT_EQ(command->characteristics &
                  (scn_initialized_data | scn_read | scn_write | scn_code | scn_execute),
              scn_initialized_data | scn_read | scn_write);
    Result<::LauncherImage> read = read_launcher_image(image.file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->area_offset, found[0]);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--launcher=", 11) == 0) launcher_path = argv[i] + 11;
    return RUN_ALL_TESTS();
}
