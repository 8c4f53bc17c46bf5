// What launcher-stamp says about a command that a silent launcher would
// start wrongly, or not at all: the warnings of set and new
// (tests/support/command_warning_cases.h, which tests/wine runs through
// launcher-stamp.exe), the refusals of program paths that WinExec would cut
// short, check, and how much of the area verify says that a command uses.
#include "case_name.h"
#include "command_warning_cases.h"
#include "stamp_fixture.h"

namespace {

using namespace std::string_literals;

class CommandWarnings : public LauncherStamp,
                        public testing::WithParamInterface<CommandWarningCase> {};

// set gives each warning, or keeps silent, and still stamps the command;
// check then says the same about the launcher.
TEST_P(CommandWarnings, SetAndCheck)
{
    const CommandWarningCase& c = GetParam();
    fs::path out = folder / c.launcher_name;
    fs::create_directories(out.parent_path());
    ProgramRun set = stamp_exactly(c.command, {"-o", out.string()});
    EXPECT_EQ(set.exit_status, 0) << set.errors;
    EXPECT_EQ(shown(out), c.command);
    std::vector<std::string> lines = lines_of(set.errors);
    ASSERT_EQ(lines.size(), c.warnings.size()) << set.errors;
    std::string prefix = "launcher-stamp: " + out.string() + ": warning: ";
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(is_warning(lines[i], prefix, c.warnings[i])) << lines[i];

    ProgramRun check = stamp({"check", out.string()});
    EXPECT_EQ(check.exit_status, c.warnings.empty() ? 0 : 1);
    EXPECT_EQ(check.errors, set.errors);
    EXPECT_EQ(check.output, "");
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandWarnings, testing::ValuesIn(command_warning_cases::all),
                         case_name);

struct PathRefusal {
    const char* name;
    std::string command;
    std::string reason;
    bool allowed_unquoted;  // whether --allow-unquoted accepts it
};

class ProgramPathRefusal : public LauncherStamp, public testing::WithParamInterface<PathRefusal> {};

TEST_P(ProgramPathRefusal, UnlessAllowed)
{
    const PathRefusal& c = GetParam();
    ProgramRun refused = stamp_exactly(c.command);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.errors, "launcher-stamp: " + launcher.string() + ": " + c.reason + "\n");
    EXPECT_EQ(read_bytes(launcher), original);

    ProgramRun allowed = stamp_exactly(c.command, {"--allow-unquoted"});
    EXPECT_EQ(allowed.exit_status, c.allowed_unquoted ? 0 : 1) << allowed.errors;
    if (c.allowed_unquoted) {
        EXPECT_EQ(shown(launcher), c.command);
        // check reports what set refuses.
        ProgramRun check = stamp({"check", launcher.string()});
        EXPECT_EQ(check.exit_status, 1);
        EXPECT_EQ(lines_of(check.errors).at(0),
                  "launcher-stamp: " + launcher.string() +
                      ": set and new would refuse this command: " + c.reason);
    } else {
        EXPECT_EQ(read_bytes(launcher), original);
    }
}

const std::string not_quoted =
    "\" holds a blank but is not quoted, so Windows may start the program named by its first "
    "word instead; put the path in double quotes, or pass --allow-unquoted";

INSTANTIATE_TEST_SUITE_P(
    Commands, ProgramPathRefusal,
    testing::Values(
        PathRefusal{"BlankAndNoExtension", R"(C:\Tools\My App\tool --x)",
                    R"(the program path "C:\Tools\My App\tool)" + not_quoted, true},
        PathRefusal{"BlanksBeforeTheBackslash", R"(C:\Program Files (x86)\App\tool /q)",
                    R"(the program path "C:\Program Files (x86)\App\tool)" + not_quoted, true},
        PathRefusal{"ExtensionNotAtTheEnd", R"(C:\Program Files\app.exe.bak --x)",
                    R"(the program path "C:\Program Files\app.exe.bak)" + not_quoted, true},
        PathRefusal{"QuoteNeverClosed", R"("C:\Program Files\app.exe --x)",
                    R"(the program path "C:\Program Files\app.exe --x" opens a quote that is )"
                    R"(never closed, so Windows takes the whole line, the launcher's arguments )"
                    R"(too, for the program's path and starts nothing; put the closing quote )"
                    R"(after the program's path)",
                    false}),
    case_name);

TEST_F(LauncherStamp, ProgramPathsThatEndAtTheirFirstBlankAreAccepted)
{
    for (const std::string& command :
         {R"(C:\Windows\notepad C:\My Files\a.txt)"s, R"(C:\Windows\notepad.exe C:\x.exe)"s,
          R"(C:\Tools\tool -o C:\Out\x y\z)"s, R"(C:\Tools\tool "a b\c")"s}) {
        ProgramRun run = stamp_exactly(command);
        EXPECT_EQ(run.exit_status, 0) << command << ": " << run.errors;
        EXPECT_EQ(shown(launcher), command);
    }
}

TEST_F(LauncherStamp, CheckWithNothingToReportPrintsNothingAndNeverWrites)
{
    for (const std::string& command : {default_command, R"("C:\A B\c.exe" -x)"s}) {
        ASSERT_EQ(stamp_exactly(command).exit_status, 0);
        Bytes before = read_bytes(launcher);
        auto modified = fs::last_write_time(launcher);
        fs::permissions(launcher, fs::perms(0444));
        ProgramRun check = stamp({"check", launcher.string()});
        EXPECT_EQ(check.exit_status, 0) << check.errors;
        EXPECT_EQ(check.output, "");
        EXPECT_EQ(check.errors, "");
        EXPECT_EQ(read_bytes(launcher), before);
        EXPECT_EQ(fs::last_write_time(launcher), modified);
        EXPECT_EQ(fs::status(launcher).permissions(), fs::perms(0444));
        expect_no_temporary_file();
        fs::permissions(launcher, fs::perms(0644));
    }
}

TEST_F(LauncherStamp, CheckNamesFilesAsSetWouldAndRefusesNonLaunchers)
{
    fs::path named = folder / "MySetup.exe";
    fs::copy_file(launcher, named);
    ProgramRun check = stamp({"check", named.string()});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.errors, "launcher-stamp: " + named.string() +
                                ": warning: the file name holds \"setup\", which makes Windows "
                                "take the launcher for an installer and ask to run it as "
                                "administrator (it carries no manifest that says otherwise); "
                                "give it another name\n");

    write_text(named, "not a launcher");
    check = stamp({"check", named.string()});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_NE(check.errors.find("no MZ signature"), std::string::npos) << check.errors;
    EXPECT_EQ(stamp({"check"}).exit_status, 2);
}

TEST_F(LauncherStamp, VerifySaysHowMuchOfTheAreaTheCommandUses)
{
    for (auto [command, used] : {std::pair{""s, "0"},
                                 {default_command, "47"},
                                 {R"(C:\a.exe )" + std::string(1015, 'x'), "1,024"},
                                 {R"(C:\a.exe )" + std::string(1041, 'x'), "1,050"}}) {
        ASSERT_EQ(stamp_exactly(command).exit_status, 0);
        ProgramRun verify = stamp({"verify", launcher.string()});
        EXPECT_EQ(verify.exit_status, 0);
        EXPECT_EQ(verify.output, launcher.string() +
                                     ": genuine launcher, gcc build, unsigned; its command uses " +
                                     used + " of 1,050 bytes; it starts: " + command + "\n");
    }
}

}  // namespace
