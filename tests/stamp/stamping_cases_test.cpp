// The stamping cases (tests/support/stamping_cases.h) through `launcher-stamp
// set FILE COMMAND --codepage N` on Linux, which the stampers of installers
// are held to as well.
#include <gtest/gtest.h>

#include "case_name.h"
#include "stamp_test_paths.h"
#include "stamping_runner.h"
#include "test_support.h"

namespace {

using namespace stamping;

class SetOnLinux : public testing::TestWithParam<Case> {};

TEST_P(SetOnLinux, AsTheTableSays)
{
    const Case& c = GetParam();
    fs::path folder = fs::path(STAMP_TEST_WORK_DIR) / test_folder_name();
    LaidOut laid = lay_out(c, folder / "case", launchers(BUILT_LAUNCHER, RELEASED_LAUNCHERS_DIR));
    std::vector<std::string> set{LAUNCHER_STAMP, "set",        laid.file.string(),
                                 c.command,      "--codepage", std::to_string(c.code_page)};
    if (c.before == Before::old_nsis_temporary) {
        // The shell plants the file with its own PID, then becomes launcher-stamp,
        // which keeps it.
        set.insert(
            set.begin(),
            {"sh", "-c", R"(printf '%s' "$0" > "$3.launcher-nsh-$$.tmp" && echo $$ && exec "$@")",
             planted_content});
    }
    ProgramRun run = run_program(set, folder);
    if (c.before == Before::old_nsis_temporary) {
        ASSERT_FALSE(run.output.empty()) << run.errors;
        laid.planted.push_back(laid.file.string() + ".launcher-nsh-" + lines_of(run.output).at(0) +
                               ".tmp");
    }
    EXPECT_EQ(run.exit_status, accepted(c) ? 0 : 1) << run.errors;
    expect_outcome(c, laid, {run.exit_status != 0, lines_of(run.errors)},
                   "launcher-stamp: " + laid.file.string() + ": ");
}

// A read-only file is Windows' attribute: launcher-stamp on Linux replaces a
// file that its owner may not write, as mv does.
INSTANTIATE_TEST_SUITE_P(Cases, SetOnLinux, testing::ValuesIn(cases_but({Before::read_only})),
                         case_name);

}  // namespace
