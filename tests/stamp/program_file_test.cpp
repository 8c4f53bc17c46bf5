// --program PATH: what launcher-stamp reads of the program's own file, on
// programs that the test builds with the cross toolchains, and on a text
// file named .exe; the manifests of tests/support/manifest_cases.h; and
// the refusal of a PATH that cannot be read.
#include <sys/stat.h>

#include <fstream>

#include "case_name.h"
#include "independent_pe.h"
#include "manifest_cases.h"
#include "stamp_fixture.h"
#include "windows_programs.h"

namespace {

using namespace std::string_literals;

const std::vector<std::string> gui_32{"-nostdlib", "-Wl,-e,_start", "-Wl,--subsystem,windows"};

// The program file named `name`, built in `folder`: what its name says
// that it is.
fs::path program_file(const fs::path& folder, const std::string& name)
{
    fs::path out = folder / name, source = folder / "program.c";
    std::ofstream(source) << "int start(void) { return 0; }\n";
    auto build = [&](std::string manifest, std::vector<std::string> options, bool x86_64 = false) {
        build_windows_program({source, manifest, options, x86_64}, out);
    };
    if (name == "gui.exe") build("", gui_32);
    if (name == "admin.exe" || name == "cut.exe")
        build(manifest_asking_for("requireAdministrator"), gui_32);
    if (name == "highest.exe") build(manifest_asking_for("highestAvailable"), gui_32);
    if (name == "invoker.exe") build(manifest_asking_for("asInvoker"), gui_32);
    if (name == "console.exe") build("", {"-nostdlib", "-Wl,-e,_start", "-Wl,--subsystem,console"});
    if (name == "library.dll") build("", {"-nostdlib", "-shared", "-Wl,-e,_start"});
    if (name == "driver.sys") build("", {"-nostdlib", "-Wl,-e,_start", "-Wl,--subsystem,native"});
    if (name == "admin64.exe")
        build(manifest_asking_for("requireAdministrator"),
              {"-nostdlib", "-Wl,-e,start", "-Wl,--subsystem,windows"}, true);
    if (name == "text.exe") std::ofstream(out) << "@echo off\r\necho not a program\r\n";
    if (name == "cut.exe") {
        // Cut short inside its resources, which the headers still name.
        Bytes admin = read_bytes(out);
        size_t resources = independent::section_named(admin, ".rsrc").raw_offset;
        EXPECT_NE(resources, 0u);
        admin.resize(resources + 8);
        write_bytes(out, admin);
    }
    EXPECT_TRUE(fs::exists(out)) << name;
    return out;
}

struct ProgramCase {
    const char* name;
    const char* file;
    std::vector<std::string>
        warnings;  // the start of each, after "warning: the program file PATH "
};

class ProgramWarnings : public LauncherStamp, public testing::WithParamInterface<ProgramCase> {};

// new, set and check give the same warnings about the program.
TEST_P(ProgramWarnings, NewSetAndCheckGiveThem)
{
    const ProgramCase& c = GetParam();
    std::string program = program_file(folder, c.file).string();
    fs::path made = folder / "made.exe";
    std::string command = R"(C:\App\app.exe -q)";
    for (const auto& arguments :
         {std::vector<std::string>{"new", made.string(), command, "--program", program},
          {"set", launcher.string(), command, "--program", program},
          {"check", launcher.string(), "--program", program}}) {
        SCOPED_TRACE(arguments[0]);
        ProgramRun run = stamp(arguments);
        EXPECT_EQ(run.exit_status, arguments[0] == "check" && !c.warnings.empty() ? 1 : 0)
            << run.errors;
        std::vector<std::string> lines = lines_of(run.errors);
        ASSERT_EQ(lines.size(), c.warnings.size()) << run.errors;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(
                lines[i].rfind("launcher-stamp: " + arguments[1] + ": warning: the program file " +
                                   program + " " + c.warnings[i],
                               0),
                0u)
                << lines[i];
    }
    EXPECT_EQ(shown(made), command);
    EXPECT_EQ(shown(launcher), command);
}

const std::string admin_rights =
    "asks in its manifest for administrator rights (requestedExecutionLevel ";
const std::string error_740 =
    "): WinExec cannot start such a program without elevation and fails with error 740, so the "
    "launcher would start nothing and exit 1, silently";
const std::string cannot_start =
    ": WinExec cannot start it, so the launcher would start nothing and exit 1";

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramWarnings,
    testing::Values(
        ProgramCase{"gui", "gui.exe", {}}, ProgramCase{"invoker", "invoker.exe", {}},
        ProgramCase{"admin", "admin.exe", {admin_rights + "requireAdministrator" + error_740}},
        ProgramCase{"admin64", "admin64.exe", {admin_rights + "requireAdministrator" + error_740}},
        ProgramCase{"highest",
                    "highest.exe",
                    {admin_rights +
                     "highestAvailable, which asks for them when an administrator "
                     "runs it" +
                     error_740}},
        ProgramCase{"console",
                    "console.exe",
                    {"is a console program, so a console window opens for it, since "
                     "the launcher has none to share"}},
        ProgramCase{
            "text", "text.exe", {"is not a Windows program (no MZ signature)" + cannot_start}},
        ProgramCase{"library", "library.dll", {"is a DLL, not a program" + cannot_start}},
        ProgramCase{"driver",
                    "driver.sys",
                    {"is a driver (native subsystem), not a program that Windows "
                     "starts for a user" +
                     cannot_start}},
        ProgramCase{"cut",
                    "cut.exe",
                    {"has a manifest that cannot be read (the resource directory "
                     "lies outside the file's data)"}}),
    case_name);

// A PATH that cannot be read refuses the run, and nothing is written.
TEST_F(LauncherStamp, UnreadableProgramIsRefusedAndNothingIsWritten)
{
    fs::path fifo = folder / "fifo.exe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::path made = folder / "made.exe";
    for (auto [path, reason] :
         {std::pair{folder / "missing.exe", ": cannot open: No such file or directory"s},
          {folder, ": not a regular file"s},
          {fifo, ": not a regular file"s}}) {
        for (const auto& arguments :
             {std::vector<std::string>{"new", made.string(), "C:\\a.exe", "--program", path},
              {"set", launcher.string(), "C:\\a.exe", "--program", path},
              {"check", launcher.string(), "--program", path}}) {
            ProgramRun run = stamp(arguments);
            EXPECT_EQ(run.exit_status, 1) << arguments[0];
            EXPECT_EQ(run.errors, "launcher-stamp: " + arguments[1] + ": --program " +
                                      path.string() + reason + "\n");
        }
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(read_bytes(launcher), original);
    expect_no_temporary_file();
}

class ProgramManifests : public LauncherStamp, public testing::WithParamInterface<ManifestCase> {};

// check warns about the manifest's level as its XML gives it, or that the
// manifest cannot be read.
TEST_P(ProgramManifests, CheckReadsTheLevel)
{
    const ManifestCase& c = GetParam();
    fs::path source = folder / "program.c", program = folder / "program.exe";
    std::ofstream(source) << "int start(void) { return 0; }\n";
    build_windows_program({source, c.bytes(), gui_32}, program);
    ProgramRun run = stamp({"check", launcher.string(), "--program", program.string()});
    EXPECT_EQ(run.exit_status, c.warning.empty() ? 0 : 1) << run.errors;
    std::vector<std::string> lines = lines_of(run.errors);
    ASSERT_EQ(lines.size(), c.warning.empty() ? 0u : 1u) << run.errors;
    if (!lines.empty()) {
        EXPECT_EQ(
            lines[0].rfind("launcher-stamp: " + launcher.string() + ": warning: the program file " +
                               program.string() + " " + c.warning,
                           0),
            0u)
            << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Manifests, ProgramManifests, testing::ValuesIn(manifest_cases::all),
                         case_name);

}  // namespace
