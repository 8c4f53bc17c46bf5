// verify on launchers signed for real with osslsigncode (and a certificate
// made for the run by openssl), then changed: the signature's Authenticode
// digest must be the file's. osslsigncode verify is asked too, so that the
// two tools are seen to agree.
#include "signed_file_changes.h"
#include "stamp_fixture.h"

namespace {

class SignatureDigest : public SigningTest {
protected:
    // The stamped launcher, signed with `hash`.
    Bytes signed_copy(const std::string& hash)
    {
        fs::path out = folder / "signed.exe";
        fs::remove(out);
        sign(launcher, out, hash);
        return read_bytes(out);
    }
};

// The certificate table's offset, from the file's own directory entry.
size_t table_of(const Bytes& f)
{
    return read_u32(f, certificate_entry(f));
}

const std::string command = R"(C:\Tools\tool.exe --x)";

struct Change {
    const char* name;
    std::string hash;                  // for osslsigncode sign -h
    std::function<void(Bytes&)> make;  // after signing
    bool still_valid;                  // as osslsigncode verify and launcher-stamp see it
    std::string verdict;               // after "FILE: " (valid) or "launcher-stamp: FILE: " (not)
};

void PrintTo(const Change& c, std::ostream* out)
{
    *out << c.name;
}

class ChangedAfterSigning : public SignatureDigest, public testing::WithParamInterface<Change> {};

TEST_P(ChangedAfterSigning, VerifyDigest)
{
    const Change& c = GetParam();
    ASSERT_EQ(stamp({"set", launcher.string(), command}).exit_status, 0);
    Bytes file = signed_copy(c.hash);
    c.make(file);
    fs::path changed = folder / "changed.exe";
    write_bytes(changed, file);

    EXPECT_EQ(osslsigncode_verifies(changed), c.still_valid);
    ProgramRun run = stamp({"verify", changed.string()});
    if (c.still_valid) {
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.output, changed.string() + ": " + c.verdict + "; its command uses " +
                                  std::to_string(command.size()) +
                                  " of 1,050 bytes; it starts: " + command + "\n");
        EXPECT_EQ(run.errors, "");
    } else {
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "launcher-stamp: " + changed.string() + ": " + c.verdict + "\n");
    }
}

const std::string matching = "genuine launcher, gcc build, signed, its ";
const std::string changed_after_signing =
    "not a genuine launcher: it was changed after it was signed (its SHA-256 digest is not the "
    "one that its signature holds)";

INSTANTIATE_TEST_SUITE_P(
    Signed, ChangedAfterSigning,
    testing::Values(
        Change{"Unchanged", "sha256", [](Bytes&) {}, true,
               matching + "SHA-256 digest matching the file (the certificate is not checked)"},
        Change{"UnchangedSha1", "sha1", [](Bytes&) {}, true,
               matching + "SHA-1 digest matching the file (the certificate is not checked)"},
        Change{"UnchangedSha512", "sha512", [](Bytes&) {}, true,
               matching + "SHA-512 digest matching the file (the certificate is not checked)"},
        // The area edited in place, as a hex editor would.
        Change{"CommandChanged", "sha256",
               [](Bytes& f) {
                   Bytes area = area_bytes_for(R"(C:\Tools\other.exe)");
                   std::copy(area.begin(), area.end(),
                             f.begin() + std::ptrdiff_t(independent::area_offset(f)));
               },
               false, changed_after_signing},
        // Stamped, checksum and all, by a tool that ignores the signature.
        Change{"CommandStampedWithChecksum", "sha256",
               [](Bytes& f) { stamp_command(f, *read_launcher_image(f), R"(C:\Tools\other.exe)"); },
               false, changed_after_signing},
        Change{"FirstCommandByteChanged", "sha256",
               [](Bytes& f) { f[independent::area_offset(f)] ^= 0x01; }, false,
               changed_after_signing},
        Change{"DigestForgedForANewCommand", "sha256",
               signed_file_changes::forge_digest_for_a_changed_command, false,
               "not a genuine launcher: its signature was altered after signing (the signer's "
               "signature is not over the SHA-256 digest that it holds)"},
        Change{"SignersSignatureAltered", "sha256", signed_file_changes::alter_signers_signature,
               false,
               "not a genuine launcher: its signature was altered after signing (the signer's "
               "signature is not over the SHA-256 digest that it holds)"},
        // The checksum is not covered, and verify does not hold it against the file.
        Change{"ChecksumChanged", "sha256",
               [](Bytes& f) { f[independent::checksum_offset(f)] ^= 0x01; }, true,
               matching + "SHA-256 digest matching the file (the certificate is not checked)"}),
    [](const testing::TestParamInfo<Change>& test) { return std::string(test.param.name); });

// A certificate table that holds no signature to check is not taken as a
// good one.
TEST_F(SignatureDigest, VerifyRefusesATableWithNoReadableSignature)
{
    ASSERT_EQ(stamp({"set", launcher.string(), command}).exit_status, 0);
    const std::string cannot_check = "not a genuine launcher: its signature cannot be checked: ";
    const std::string unreadable =
        cannot_check +
        "its certificate table holds no Authenticode signature that launcher-stamp can read";

    // A PKCS#7 SignedData of other content, signed with the same key.
    fs::path note = folder / "note.txt", note_signature = folder / "note.p7";
    write_text(note, "not a program\n");
    ProgramRun made =
        run_program({"openssl", "smime", "-sign", "-binary", "-nodetach", "-in", note.string(),
                     "-signer", certificate.string(), "-inkey", key.string(), "-outform", "DER",
                     "-out", note_signature.string()},
                    folder);
    ASSERT_EQ(made.exit_status, 0) << made.errors;
    Bytes other_content = read_bytes(note_signature);

    struct Case {
        const char* name;
        std::function<void(Bytes&)> make;
        std::string reason;
    };
    for (const Case& c : {
             Case{"entry of another type", [](Bytes& f) { f[table_of(f) + 6] = 1; },
                  cannot_check + "its certificate table's first entry is of revision 0x200 and "
                                 "type 0x1, not an Authenticode signature (revision 0x200, type "
                                 "0x2)"},
             Case{"entry longer than the table",
                  [](Bytes& f) { write_u32(f, table_of(f), uint32_t(f.size())); },
                  cannot_check + "its certificate table's first entry says that it is "},
             Case{"SignedData garbled",
                  [](Bytes& f) { std::fill_n(f.begin() + std::ptrdiff_t(table_of(f)) + 8, 32, 0); },
                  unreadable + " (no PKCS#7 SignedData)"},
             Case{"SignedData of other content",
                  [&](Bytes& f) {
                      size_t table = table_of(f);
                      Bytes entry(8, 0);
                      entry.insert(entry.end(), other_content.begin(), other_content.end());
                      entry.resize((entry.size() + 7) / 8 * 8, 0);
                      write_u32(entry, 0, uint32_t(8 + other_content.size()));
                      entry[4] = 0x00, entry[5] = 0x02, entry[6] = 0x02, entry[7] = 0x00;
                      f.resize(table);
                      f.insert(f.end(), entry.begin(), entry.end());
                      write_u32(f, certificate_entry(f) + 4, uint32_t(entry.size()));
                  },
                  unreadable + " (the SignedData holds no SpcIndirectDataContent)"},
         }) {
        SCOPED_TRACE(c.name);
        Bytes file = signed_copy("sha256");
        c.make(file);
        fs::path changed = folder / "changed.exe";
        write_bytes(changed, file);
        ProgramRun run = stamp({"verify", changed.string()});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors.rfind("launcher-stamp: " + changed.string() + ": " + c.reason, 0), 0u)
            << run.errors;
    }
}

}  // namespace
