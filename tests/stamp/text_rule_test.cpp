// launcher-stamp on the characters and bytes where glibc's tables and
// Windows' differ: it decides as launcher-stamp.exe does (tests/wine runs
// the same table there).
#include "case_name.h"
#include "stamp_fixture.h"
#include "text_rule_cases.h"

namespace {

class TypedTexts : public LauncherStamp, public testing::WithParamInterface<TypedText> {};

TEST_P(TypedTexts, AreDecidedAsOnWindows)
{
    const TypedText& t = GetParam();
    ProgramRun run = stamp({"set", launcher.string(), t.text, "--codepage", t.code_page});
    if (t.stored.empty()) {
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, "launcher-stamp: " + launcher.string() + ": " + t.reason + "\n");
        EXPECT_EQ(read_bytes(launcher), original);
    } else {
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(shown(launcher), t.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Differences, TypedTexts, testing::ValuesIn(typed_texts), case_name);

class ReadBytesCases : public LauncherStamp, public testing::WithParamInterface<ReadBytes> {};

TEST_P(ReadBytesCases, ShownAsOnWindows)
{
    const ReadBytes& r = GetParam();
    ASSERT_EQ(stamp_exactly(r.bytes).exit_status, 0);
    ProgramRun run = stamp({"show", launcher.string(), "--codepage", r.code_page});
    if (r.text.empty()) {
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "launcher-stamp: " + launcher.string() + ": " + r.reason + "\n");
    } else {
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.output, r.text + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Differences, ReadBytesCases, testing::ValuesIn(read_bytes_cases),
                         case_name);

}  // namespace
