// Signed launchers, signed for real with osslsigncode and a certificate
// made for this run by openssl (and never kept): what show and verify say
// of them, and how set treats them, with and without --force.
#include "independent_pe.h"
#include "stamp_fixture.h"

namespace {

using Signing = SigningTest;

const std::string signed_command = R"("C:\Program Files\App\app.exe" -q)";

TEST_F(Signing, StampThenSignThenStampWithForce)
{
    fs::path unsigned_file = folder / "app.exe", signed_file = folder / "app-signed.exe";
    ASSERT_EQ(
        stamp({"set", launcher.string(), signed_command, "-o", unsigned_file.string()}).exit_status,
        0);
    sign(unsigned_file, signed_file);
    ASSERT_TRUE(osslsigncode_verifies(signed_file));

    // show and verify say that it is signed.
    ProgramRun show = stamp({"show", signed_file.string()});
    EXPECT_EQ(show.exit_status, 0);
    EXPECT_EQ(show.output, signed_command + "\n");
    EXPECT_EQ(show.errors, "launcher-stamp: " + signed_file.string() +
                               ": note: signed with an Authenticode certificate; set and new "
                               "remove the signature only with --force\n");
    ProgramRun verify = stamp({"verify", signed_file.string()});
    EXPECT_EQ(verify.exit_status, 0) << verify.errors;
    EXPECT_EQ(verify.output, signed_file.string() +
                                 ": genuine launcher, gcc build, signed, its SHA-256 digest "
                                 "matching the file (the certificate is not checked); its "
                                 "command uses " +
                                 std::to_string(signed_command.size()) +
                                 " of 1,050 bytes; it starts: " + signed_command + "\n");

    // set refuses it without --force, and leaves it as it was.
    Bytes signed_bytes = read_bytes(signed_file);
    ProgramRun refused = stamp({"set", signed_file.string(), R"(C:\other.exe)"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.errors.find("signed with an Authenticode certificate, which stamping would "
                                  "invalidate"),
              std::string::npos)
        << refused.errors;
    EXPECT_EQ(read_bytes(signed_file), signed_bytes);

    // With --force the table goes, and what is left is the unsigned
    // launcher, which signs again cleanly.
    ProgramRun forced = stamp({"set", signed_file.string(), signed_command, "--force"});
    EXPECT_EQ(forced.exit_status, 0);
    EXPECT_EQ(forced.errors, "launcher-stamp: " + signed_file.string() +
                                 ": warning: the Authenticode signature was removed, since the "
                                 "new command would have broken it; sign the file again\n");
    Bytes stripped = read_bytes(signed_file);
    EXPECT_EQ(stripped, read_bytes(unsigned_file));
    EXPECT_EQ(independent::certificate_size(stripped), 0u);
    EXPECT_FALSE(osslsigncode_verifies(signed_file));  // unsigned, not badly signed

    fs::path signed_again = folder / "app-signed-again.exe";
    sign(signed_file, signed_again);
    EXPECT_TRUE(osslsigncode_verifies(signed_again));
    EXPECT_EQ(stamp({"verify", signed_again.string()}).exit_status, 0);
}

TEST_F(Signing, VerifyNamesAChangeUnderTheSignature)
{
    fs::path signed_file = folder / "signed.exe";
    sign(launcher, signed_file);
    Bytes altered = read_bytes(signed_file);
    size_t code = independent::section_named(altered, ".text").raw_offset;
    altered[code + 3] ^= 1;
    write_bytes(signed_file, altered);
    ProgramRun run = stamp({"verify", signed_file.string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(
        run.errors.find("code differs at file offset " + independent::hex(code + 3) + " (.text)"),
        std::string::npos)
        << run.errors;

    altered = read_bytes(launcher);
    altered.resize(altered.size() + 8, 0);  // before the table, as if appended and then signed
    write_bytes(folder / "longer.exe", altered);
    sign(folder / "longer.exe", folder / "longer-signed.exe");
    run = stamp({"verify", (folder / "longer-signed.exe").string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("the file is 8 bytes longer, not counting its certificate table"),
              std::string::npos)
        << run.errors;
}

TEST_F(Signing, NewReplacesASignedLauncherOnlyWithForce)
{
    fs::path signed_file = folder / "signed.exe";
    sign(launcher, signed_file);
    Bytes before = read_bytes(signed_file);
    ProgramRun refused = stamp({"new", signed_file.string(), signed_command});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.errors.find("is a signed launcher"), std::string::npos) << refused.errors;
    EXPECT_EQ(read_bytes(signed_file), before);

    ProgramRun forced = stamp({"new", signed_file.string(), signed_command, "--force"});
    EXPECT_EQ(forced.exit_status, 0);
    EXPECT_NE(forced.errors.find("warning: this replaced a signed launcher"), std::string::npos)
        << forced.errors;
    EXPECT_EQ(shown(signed_file), signed_command);
}

}  // namespace
