// Launcher.nsh itself, through a silent program that runs its macros on a
// file and a command: what it writes is byte for byte what launcher-stamp
// set makes, in either layout of the command area, and what it refuses it
// leaves as it was, with the error flag set and a one-line reason.
#include <gtest/gtest.h>

#include <fstream>

#include "core/launcher_image.h"
#include "independent_pe.h"
#include "installer_support.h"
#include "wine_test_paths.h"

namespace {

struct MacroResult {
    bool error = false;
    std::string reason;  // $LauncherError, UTF-8
};

std::string utf8_from_utf16le(const std::string& bytes)
{
    std::string text;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        char32_t unit = char32_t(static_cast<unsigned char>(bytes[at])) |
                        char32_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
        if (unit >= 0xd800 && unit < 0xdc00 && at + 3 < bytes.size()) {
            char32_t low = char32_t(static_cast<unsigned char>(bytes[at + 2])) |
                           char32_t(static_cast<unsigned char>(bytes[at + 3])) << 8;
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            at += 2;
        }
        if (unit < 0x80) {
            text += char(unit);
        } else if (unit < 0x800) {
            text += char(0xc0 | (unit >> 6));
            text += char(0x80 | (unit & 0x3f));
        } else if (unit < 0x10000) {
            text += char(0xe0 | (unit >> 12));
            text += char(0x80 | ((unit >> 6) & 0x3f));
            text += char(0x80 | (unit & 0x3f));
        } else {
            text += char(0xf0 | (unit >> 18));
            text += char(0x80 | ((unit >> 12) & 0x3f));
            text += char(0x80 | ((unit >> 6) & 0x3f));
            text += char(0x80 | (unit & 0x3f));
        }
    }
    return text;
}

// Runs ${LauncherSetCommand} (or, with `macro` "check",
// ${LauncherCheckCommand}) on `file` with `command`.
MacroResult run_macro(const std::string& macro, const fs::path& file, const std::string& command,
                      unsigned code_page)
{
    fs::path result = test_paths().work / ("macro-" + test_folder_name() + ".txt");
    fs::remove(result);
    auto environment = machine_with_code_page(code_page);
    environment["LAUNCHER_NSH_MACRO"] = macro;
    environment["LAUNCHER_NSH_FILE"] = windows_path(file);
    environment["LAUNCHER_NSH_COMMAND"] = command;
    environment["LAUNCHER_NSH_RESULT"] = windows_path(result);
    ProgramRun run = run_under_wine(LAUNCHER_NSH_HARNESS, {}, environment);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    std::string text = utf8_from_utf16le(read_bytes(result));
    fs::remove(result);
    size_t line_end = text.find('\n');
    EXPECT_NE(line_end, std::string::npos) << text;
    return {text.substr(0, line_end) == "error", text.substr(line_end + 1)};
}

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// The launcher with its command area's section, .data, renamed (to .command,
// the 1.0.0 layout, or to a name that is neither) and its PE checksum made
// anew.
std::string with_section_name(const std::string& launcher, const std::string& name)
{
    Bytes file(launcher.begin(), launcher.end());
    std::string headers = launcher.substr(0, 0x400);
    size_t at = headers.find(std::string(".data\0\0\0", 8));
    EXPECT_NE(at, std::string::npos) << "no .data in the section table";
    if (at == std::string::npos) return launcher;
    std::string padded = name + std::string(8 - name.size(), '\0');
    std::copy(padded.begin(), padded.end(), file.begin() + std::ptrdiff_t(at));
    size_t checksum_offset = read_u32(file, 0x3c) + 24 + 64;
    write_u32(file, checksum_offset, pe_checksum(file, checksum_offset));
    return std::string(file.begin(), file.end());
}

size_t area_offset_of(const std::string& launcher)
{
    Bytes file(launcher.begin(), launcher.end());
    return independent::area_offset(file);
}

TEST(InstallerScript, WritesWhatLauncherStampSetMakes)
{
    RecordFolder folder(test_folder_name());
    fs::path launcher = folder.path() / "Example.exe";
    struct Case {
        const char* name;
        bool command_layout;  // the area's section named .command
        std::string command;  // UTF-8
        unsigned code_page;
    };
    for (const Case& c :
         {// Past offset 48, where the filler's blanks begin.
          Case{"Western European", false, R"("C:\Programme\Übersicht\ü.exe" --Einstellung "Grüße")",
               1252},
          // 1,050 bytes, the longest that fits: 523 two-byte characters.
          Case{"Japanese, 1050 bytes", false, R"(C:\)" + repeated("あ", 523) + "x", 932},
          Case{".command layout", true, R"("C:\Programme\Übersicht\ü.exe" --Einstellung "Grüße")",
               1252},
          Case{"empty", false, "", 1252}}) {
        SCOPED_TRACE(c.name);
        std::string expected = stamped_by_launcher_stamp(c.command, c.code_page);
        // What is stamped is a launcher that was stamped before, so a .data
        // area as stamping leaves it is taken for one.
        std::string before = stamped_by_launcher_stamp(R"(C:\Before\x.exe)", 1252);
        if (c.command_layout) {
            expected = with_section_name(expected, ".command");
            before = with_section_name(before, ".command");
        }
        write_bytes(launcher, before);
        MacroResult result = run_macro("set", launcher, c.command, c.code_page);
        EXPECT_FALSE(result.error) << result.reason;
        EXPECT_EQ(result.reason, "");
        EXPECT_TRUE(read_bytes(launcher) == expected) << "not what launcher-stamp set makes";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1)
            << "a file was left beside the launcher";
    }
}

TEST(InstallerScript, RefusesWithAReasonAndLeavesTheFileAsItWas)
{
    RecordFolder folder(test_folder_name());
    fs::path file = folder.path() / "Example.exe";
    std::string launcher = read_bytes(test_paths().launcher);
    std::string signed_launcher = launcher;
    {
        Bytes bytes(launcher.begin(), launcher.end());
        size_t entry = independent::certificate_entry(bytes);
        write_u32(bytes, entry, uint32_t(bytes.size()));
        write_u32(bytes, entry + 4, 8);
        bytes.insert(bytes.end(), 8, 0);
        signed_launcher.assign(bytes.begin(), bytes.end());
    }
    std::string data_not_stamped = launcher;
    data_not_stamped[area_offset_of(launcher) + 60] = '!';  // in the filler, after the NUL

    const std::string command = R"("C:\Program Files\App\app.exe" -q)";
    struct Refusal {
        const char* name;
        std::string file;
        std::string command;
        unsigned code_page;
        std::string reason;  // after "FILE: "
    };
    for (const Refusal& r : {
             Refusal{"Omega", launcher, R"(C:\Ωmega\x.exe)", 1252,
                     "the command holds 'Ω' (U+03A9), which code page 1252 cannot hold"},
             // No best fit: ¥ is not stored as a backslash.
             Refusal{"Yen", launcher, R"(C:\¥\x.exe)", 932,
                     "the command holds '¥' (U+00A5), which code page 932 cannot hold"},
             Refusal{"beyond the BMP", launcher, R"(C:\𝄞\x.exe)", 1252,
                     "the command holds '𝄞' (U+1D11E), which code page 1252 cannot hold"},
             Refusal{"1051 bytes", launcher, R"(C:\)" + repeated("あ", 524), 932,
                     "the command is 1051 bytes long, more than the limit of 1050 bytes; "
                     "shorten it"},
             Refusal{"longer than an NSIS string", launcher, R"(C:\)" + std::string(1100, 'a'),
                     1252,
                     "the command is 1023 characters or longer, the most that an NSIS string "
                     "holds, so it may have been cut short; shorten it"},
             Refusal{"signed", signed_launcher, command, 1252,
                     "is signed, and stamping would break its signature; stamp the launcher at "
                     "build time and sign it then, or sign the installer instead"},
             Refusal{"not an executable", std::string(200, 'x'), command, 1252,
                     "not a launcher: not a Windows executable (no MZ signature)"},
             Refusal{"no command area's section", with_section_name(launcher, ".cmd"), command,
                     1252, "not a launcher: it has no .command or .data section"},
             Refusal{".data not as stamping leaves it", data_not_stamped, command, 1252,
                     "not a launcher: its .data section does not begin with a command area"},
         }) {
        SCOPED_TRACE(r.name);
        write_bytes(file, r.file);
        MacroResult result = run_macro("set", file, r.command, r.code_page);
        EXPECT_TRUE(result.error);
        EXPECT_EQ(result.reason, windows_path(file) + ": " + r.reason);
        EXPECT_TRUE(read_bytes(file) == r.file) << "the file was changed";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1)
            << "a file was left beside it";
    }
}

// The check reads no file: it converts and measures the command alone,
// before anything is installed.
TEST(InstallerScript, ChecksACommandBeforeTheFileIsThere)
{
    RecordFolder folder(test_folder_name());
    fs::path file = folder.path() / "not yet" / "Example.exe";
    MacroResult fits = run_macro("check", file, R"("C:\Mein Ordner Ü\a.exe")", 1252);
    EXPECT_FALSE(fits.error) << fits.reason;
    MacroResult refused = run_macro("check", file, R"("C:\Ωmega\a.exe")", 1252);
    EXPECT_TRUE(refused.error);
    EXPECT_EQ(refused.reason, windows_path(file) +
                                  ": the command holds 'Ω' (U+03A9), which code page 1252 "
                                  "cannot hold");
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

}  // namespace
