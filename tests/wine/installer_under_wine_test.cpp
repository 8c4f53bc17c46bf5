// The NSIS example's installer, run silently in a prefix of its own: the
// launcher it installs starts the installed program exactly as stamped,
// launcher-stamp verify accepts that launcher, and the uninstaller removes
// what was installed.
#include <gtest/gtest.h>

#include <fstream>

#include "wine_session.h"
#include "wine_test_paths.h"

namespace {

const std::string install_folder = R"(C:\Program Files\Launcher Example)";

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Installer, InstallsStartsAndUninstalls)
{
    fs::path installed = test_paths().prefix / "drive_c/Program Files/Launcher Example";
    ProgramRun install =
        run_under_wine(fs::path(EXAMPLES_DIR) / "nsis/launcher-example-setup.exe", {"/S"});
    ASSERT_EQ(install.exit_status, 0) << install.errors;
    for (const char* file : {"Example.exe", "example-app.exe", "settings.ini", "uninstall.exe"})
        EXPECT_TRUE(fs::exists(installed / file)) << file;

    RecordFolder records(test_folder_name());
    fs::path record = records.path() / "started.txt";
    std::map<std::string, std::string> environment{
        {"LAUNCHER_EXAMPLE_RECORD", windows_path(record)}};
    EXPECT_EQ(start_launcher(installed / "Example.exe", R"(Example.exe report.txt "a b")", "1",
                             environment),
              0);
    ASSERT_TRUE(wait_until([&] { return fs::exists(record) && fs::file_size(record) > 0; }));
    EXPECT_EQ(read_text(record), "line=\"" + install_folder + R"(\example-app.exe" --settings ")" +
                                     install_folder + R"(\settings.ini" report.txt "a b")" +
                                     "\ngreeting=Hello from the settings file\n");

    ProgramRun verify =
        run_program({test_paths().stamp.string(), "verify", (installed / "Example.exe").string()},
                    records.path());
    EXPECT_EQ(verify.exit_status, 0) << verify.errors;

    // _?= runs the uninstaller in place, and so to its end, rather than as a
    // copy of itself that it leaves running; it must stand unquoted, last on
    // the line, which the driver gives exactly.
    EXPECT_EQ(start_launcher(installed / "uninstall.exe", "uninstall.exe /S _?=" + install_folder,
                             "1", {}),
              0);
    for (const char* file : {"Example.exe", "example-app.exe", "settings.ini"})
        EXPECT_FALSE(fs::exists(installed / file)) << file;
}

}  // namespace
