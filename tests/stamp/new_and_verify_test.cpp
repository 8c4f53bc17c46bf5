// launcher-stamp new and verify.
#include <algorithm>

#include "case_name.h"
#include "independent_pe.h"
#include "pe_edits.h"
#include "stamp_fixture.h"

namespace {

using namespace std::string_literals;
using independent::area_size;
using independent::hex;

TEST_F(LauncherStamp, NewWithTheDefaultCommandIsTheBuiltLauncher)
{
    fs::path made = folder / "made.exe";
    ProgramRun run = stamp({"new", made.string(), default_command});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_bytes(made), original);
}

// The tool needs nothing of the build tree: a copy of it alone makes
// launchers. (tests/wine starts such a launcher.)
TEST_F(LauncherStamp, NewFromACopyOfTheToolAlone)
{
    fs::path alone = folder / "empty";
    fs::create_directories(alone);
    fs::copy_file(LAUNCHER_STAMP, alone / "launcher-stamp");
    const std::string command = R"("C:\Program Files\App\app.exe" -q)";
    ProgramRun run = run_program(
        {(alone / "launcher-stamp").string(), "new", (alone / "x.exe").string(), command}, folder);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(shown(alone / "x.exe"), command);
    EXPECT_EQ(independent::area_in(read_bytes(alone / "x.exe")),
              independent::area_holding(command));
}

TEST_F(LauncherStamp, NewReplacesALauncherButNoOtherFile)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool replaced;
    };
    Bytes stamped = original;
    pe_edits::put_area(stamped, independent::area_holding(R"(C:\old.exe)"));
    pe_edits::put_checksum(stamped);
    for (const Case& c :
         {Case{"launcher", [&](const fs::path& p) { write_bytes(p, stamped); }, true},
          // A 1.0.0 launcher, whose area lies in .command, is one even when
          // that area holds no NUL; in .data, such an area is no launcher's.
          Case{"damaged 1.0.0 launcher",
               [&](const fs::path& p) {
                   Bytes damaged = released_launcher("1.0.0", "gcc");
                   pe_edits::put_area(damaged, Bytes(area_size, '#'));
                   write_bytes(p, damaged);
               },
               true},
          Case{"launcher without a NUL in .data",
               [&](const fs::path& p) {
                   Bytes damaged = original;
                   pe_edits::put_area(damaged, Bytes(area_size, '#'));
                   write_bytes(p, damaged);
               },
               false},
          Case{"text file", [](const fs::path& p) { write_text(p, "my notes\n"); }, false},
          Case{"truncated launcher",
               [&](const fs::path& p) {
                   write_bytes(p, Bytes(original.begin(), original.begin() + 600));
               },
               false},
          Case{"folder", [](const fs::path& p) { fs::create_directory(p); }, false}}) {
        SCOPED_TRACE(c.name);
        fs::path out = folder / "out.exe";
        fs::remove_all(out);
        c.make(out);
        Bytes before = fs::is_directory(out) ? Bytes() : read_bytes(out);
        ProgramRun run = stamp({"new", out.string(), R"(C:\new.exe)"});
        if (c.replaced) {
            EXPECT_EQ(run.exit_status, 0) << run.errors;
            EXPECT_EQ(shown(out), R"(C:\new.exe)");
        } else {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.errors,
                      "launcher-stamp: " + out.string() +
                          (fs::is_directory(out)
                               ? ": is a folder, not a regular file, so it is not replaced\n"
                               : ": exists and is not a launcher, so it is not replaced; "
                                 "remove it, or choose another name\n"));
            if (!fs::is_directory(out)) {
                EXPECT_EQ(read_bytes(out), before);
            }
        }
        expect_no_temporary_file();
    }
}

TEST_F(LauncherStamp, NewChecksTheCommandAsSetDoes)
{
    fs::path out = folder / "out.exe";
    ProgramRun run = stamp({"new", out.string(), R"(C:\Program Files\App\app.exe)"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("holds a blank but is not quoted"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));

    write_text(folder / "command.txt", "C:\\App\\app.exe \xfc\r\n");
    run = stamp({"new", out.string(), "--command-file", (folder / "command.txt").string()});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(shown(out), "C:\\App\\app.exe \xfc");
}

TEST_F(LauncherStamp, VerifyAcceptsEitherBuildStampedOrNot)
{
    for (auto [built, build] : {std::pair{BUILT_LAUNCHER, "gcc"}, {CLANG_LAUNCHER, "clang"}}) {
        for (const std::string& command : {default_command, R"("C:\A B\c.exe" -x)"s, ""s}) {
            SCOPED_TRACE(std::string(build) + ": " + command);
            fs::path copy = folder / "copy.exe";
            fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
            if (command != default_command) {
                ASSERT_EQ(stamp_exactly(command, {}, copy).exit_status, 0);
            }
            ProgramRun run = stamp({"verify", copy.string()});
            EXPECT_EQ(run.exit_status, 0) << run.errors;
            EXPECT_EQ(run.output, copy.string() + ": genuine launcher, " + build +
                                      " build, unsigned; its command uses " +
                                      std::to_string(command.size()) +
                                      " of 1,050 bytes; it starts: " + command + "\n");
        }
    }
}

// An alteration of the built launcher, and the difference that verify
// must name, worked out from the file as built.
struct Alteration {
    const char* name;
    std::function<void(Bytes&)> alter;
    std::function<std::string(const Bytes&)> difference;
};

class VerifyRefusal : public LauncherStamp, public testing::WithParamInterface<Alteration> {};

TEST_P(VerifyRefusal, NamesFirstDifference)
{
    Bytes altered = original;
    GetParam().alter(altered);
    write_bytes(launcher, altered);
    ProgramRun run = stamp({"verify", launcher.string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "launcher-stamp: " + launcher.string() +
                              ": not a genuine launcher: " + GetParam().difference(original) +
                              ", compared with the gcc build that launcher-stamp " RELEASE_VERSION
                              " carries\n");
}

size_t in_section(const Bytes& file, const char* name, size_t offset)
{
    return independent::section_named(file, name).raw_offset + offset;
}

INSTANTIATE_TEST_SUITE_P(
    Alterations, VerifyRefusal,
    testing::Values(
        Alteration{"CodeByte", [](Bytes& f) { f[in_section(f, ".text", 0x27)] ^= 1; },
                   [](const Bytes& f) {
                       return "code differs at file offset " + hex(in_section(f, ".text", 0x27)) +
                              " (.text)";
                   }},
        Alteration{"HeaderByte", [](Bytes& f) { f[0x4e] ^= 0x20; },
                   [](const Bytes&) { return "the PE headers differ at file offset 0x4e"s; }},
        Alteration{"DataAfterTheArea",
                   [](Bytes& f) { f[independent::area_offset(f) + area_size + 4] ^= 1; },
                   [](const Bytes& f) {
                       return "data differs at file offset " +
                              hex(independent::area_offset(f) + area_size + 4) + " (.data)";
                   }},
        Alteration{"Relocation", [](Bytes& f) { f[in_section(f, ".reloc", 9)] ^= 1; },
                   [](const Bytes& f) {
                       return "relocations differ at file offset " +
                              hex(in_section(f, ".reloc", 9)) + " (.reloc)";
                   }},
        Alteration{"BytesAppended", [](Bytes& f) { f.resize(f.size() + 200, 0); },
                   [](const Bytes&) { return "the file is 200 bytes longer"s; }},
        Alteration{
            "CertificateEntrySet",
            [](Bytes& f) { pe_edits::put_u32(f, independent::certificate_entry(f), 0x1234); },
            [](const Bytes& f) {
                return "the PE headers differ at file offset " +
                       hex(independent::certificate_entry(f));
            }}),
    case_name);

TEST_F(LauncherStamp, VerifyRefusesWhatShowRefuses)
{
    Bytes damaged = released_launcher("1.0.0", "gcc");  // whose area in .command may lack a NUL
    pe_edits::put_area(damaged, Bytes(area_size, '#'));
    write_bytes(launcher, damaged);
    ProgramRun run = stamp({"verify", launcher.string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("damaged command area"), std::string::npos) << run.errors;

    write_text(launcher, "MZ");
    run = stamp({"verify", launcher.string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("truncated"), std::string::npos) << run.errors;
}

}  // namespace
