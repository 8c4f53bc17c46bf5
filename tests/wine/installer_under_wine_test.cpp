// The NSIS example's installer, run silently in a prefix of its own, to
// the folder that /D= names or to its default: the launcher it installs
// starts the installed program with the exact line for that folder, in the
// machine's code page; launcher-stamp verify accepts it; it is byte for
// byte what launcher-stamp set makes; and the uninstaller removes every
// file. A folder whose command the launcher cannot hold is refused with
// nothing installed.
#include <gtest/gtest.h>

#include "case_name.h"
#include "installer_support.h"
#include "wine_test_paths.h"

namespace {

const fs::path setup = fs::path(EXAMPLES_DIR) / "nsis/launcher-example-setup.exe";

// Where $PROGRAMFILES is for a 32-bit installer: Program Files (x86) on a
// 64-bit Windows.
std::string program_files()
{
    return fs::exists(test_paths().prefix / "drive_c/windows/syswow64")
               ? R"(C:\Program Files (x86))"
               : R"(C:\Program Files)";
}

// Runs the installer with `arguments` after its name, exactly: /D= must be
// last and unquoted, even when the folder holds blanks.
int run_setup(const std::string& arguments, unsigned code_page)
{
    return start_launcher(setup, "launcher-example-setup.exe " + arguments, "1",
                          machine_with_code_page(code_page));
}

struct Folder {
    const char* name;
    std::string folder;  // as typed, UTF-8; "" for the installer's default
    unsigned code_page;
    std::string ansi;  // the folder's bytes in that code page
};

class NsisFolders : public testing::TestWithParam<Folder> {};

TEST_P(NsisFolders, InstallsStartsUninstalls)
{
    const Folder& f = GetParam();
    std::string folder = f.folder.empty() ? program_files() + R"(\Launcher Example)" : f.folder;
    std::string ansi = f.folder.empty() ? folder : f.ansi;
    fs::path installed = in_prefix(folder);
    ASSERT_FALSE(fs::exists(installed)) << installed;

    ASSERT_EQ(run_setup(f.folder.empty() ? "/S" : "/S /D=" + ansi, f.code_page), 0);
    for (const char* file : {"Example.exe", "example-app.exe", "settings.ini", "uninstall.exe"})
        EXPECT_TRUE(fs::exists(installed / file)) << installed / file;

    EXPECT_EQ(
        started_by_example_launcher(installed / "Example.exe", machine_with_code_page(f.code_page)),
        "line=" + example_command(ansi) + " report.txt\ngreeting=Hello from the settings file\n");
    ProgramRun verify =
        run_program({test_paths().stamp.string(), "verify", (installed / "Example.exe").string()},
                    test_paths().work);
    EXPECT_EQ(verify.exit_status, 0) << verify.errors;
    EXPECT_TRUE(read_text(installed / "Example.exe") ==
                stamped_by_launcher_stamp(example_command(folder), f.code_page))
        << "Example.exe is not what launcher-stamp set makes";

    // The uninstaller runs on as a copy of itself, which removes the
    // original and the folder too.
    ProgramRun uninstall =
        run_under_wine(installed / "uninstall.exe", {"/S"}, machine_with_code_page(f.code_page));
    EXPECT_EQ(uninstall.exit_status, 0) << uninstall.errors;
    EXPECT_TRUE(wait_until([&] { return !fs::exists(installed); }))
        << installed << " is still there";
}

INSTANTIATE_TEST_SUITE_P(
    Installer, NsisFolders,
    testing::Values(Folder{"Default", "", 1252, ""},
                    Folder{"WesternEuropean", R"(C:\Users\Public\Mein Ordner Ü\Beispiel)", 1252,
                           "C:\\Users\\Public\\Mein Ordner \xdc\\Beispiel"},
                    // 表 is 0x95 0x5c: its trail byte is a backslash.
                    Folder{"Japanese", R"(C:\Users\Public\日本語のアプリ\表示)", 932,
                           "C:\\Users\\Public\\\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x41\x83\x76"
                           "\x83\x8a\\\x95\x5c\x8e\xa6"}),
    case_name);

// A folder that the launcher's command cannot hold ends the silent install
// with exit status 2, before it creates anything. (These folders hold no
// blank, so Wine passes them unquoted.)
TEST(Installer, RefusesATooLongFolderAndInstallsNothing)
{
    std::string japanese_a;
    for (int i = 0; i < 250; ++i) japanese_a += "あ";
    struct Refusal {
        const char* name;
        std::string folder;
        unsigned code_page;
    };
    for (const Refusal& r : {Refusal{"Omega", R"(C:\Users\Public\Ωmega\Beispiel)", 1252},
                             Refusal{"TooLong", R"(C:\Users\Public\)" + japanese_a, 932}}) {
        SCOPED_TRACE(r.name);
        fs::path public_folder = in_prefix(R"(C:\Users\Public)");
        auto before = std::distance(fs::directory_iterator(public_folder), {});
        ProgramRun install =
            run_under_wine(setup, {"/S", "/D=" + r.folder}, machine_with_code_page(r.code_page));
        EXPECT_EQ(install.exit_status, 2) << install.errors;
        EXPECT_EQ(std::distance(fs::directory_iterator(public_folder), {}), before)
            << "the installer created something in " << public_folder;
    }
}

}  // namespace
