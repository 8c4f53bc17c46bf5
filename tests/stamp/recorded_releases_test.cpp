// verify accepts what any recorded release made: launcher-stamp carries the
// launchers that launcher/released keeps, such as 1.0.0's, whose area lies
// in a section .command.
#include "stamp_fixture.h"

namespace {

TEST_F(LauncherStamp, VerifyAcceptsTheLaunchersOfRelease100)
{
    struct Case {
        const char* build;
        std::string command;  // "" for the launcher as released
    };
    for (const Case& c :
         {Case{"gcc", ""}, Case{"clang", ""}, Case{"gcc", R"("C:\My Tools\x.exe" -v)"},
          Case{"clang", R"(C:\tools\x.exe --all)"}}) {
        SCOPED_TRACE(std::string(c.build) + " " + c.command);
        write_bytes(launcher, released_launcher("1.0.0", c.build));
        if (!c.command.empty()) {
            ProgramRun set = stamp_exactly(c.command);
            ASSERT_EQ(set.exit_status, 0) << set.errors;
        }
        ProgramRun run = stamp({"verify", launcher.string()});
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        const std::string& command = c.command.empty() ? default_command : c.command;
        EXPECT_EQ(run.output, launcher.string() + ": genuine launcher, " + c.build +
                                  " build of release 1.0.0, unsigned; its command uses " +
                                  std::to_string(command.size()) +
                                  " of 1,050 bytes; it starts: " + command + "\n");
    }
}

TEST_F(LauncherStamp, VerifyNamesTheReleaseClosestToAChangedLauncher)
{
    Bytes changed = released_launcher("1.0.0", "clang");
    changed[0x210] ^= 1;
    write_bytes(launcher, changed);
    ProgramRun run = stamp({"verify", launcher.string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(
        run.errors.find(": not a genuine launcher: code differs at file offset 0x210 (.text), "
                        "compared with the clang build of release 1.0.0 that launcher-stamp "),
        std::string::npos)
        << run.errors;
}

}  // namespace
