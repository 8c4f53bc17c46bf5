// verify on launchers signed for real with osslsigncode (and certificates
// made for the run by openssl), then changed: the certificate table must
// hold the signature alone, the signature's Authenticode digest must be the
// file's, and a signature that cannot be checked is said to be so.
// osslsigncode verify is asked too, so that the two tools are seen to agree,
// or not where launcher-stamp holds more strictly.
#include "case_name.h"
#include "core/authenticode.h"
#include "independent_pe.h"
#include "pe_edits.h"
#include "platform/crypto.h"
#include "signed_file_changes.h"
#include "stamp_fixture.h"

namespace {

class SignatureDigest : public SigningTest {
protected:
    // The stamped launcher, signed with `hash`, with the ECDSA key when
    // `ecdsa`, and so that zeros pad its PKCS#7 when `padded`.
    Bytes signed_copy(const std::string& hash, bool ecdsa = false, bool padded = false)
    {
        fs::path out = folder / "signed.exe";
        return signed_file_changes::signed_launcher(padded,
                                                    [&](const std::vector<std::string>& options) {
                                                        fs::remove(out);
                                                        sign(launcher, out, hash, ecdsa, options);
                                                        return read_bytes(out);
                                                    });
    }
};

using independent::certificate_offset;

const std::string stamped_command = R"(C:\Tools\tool.exe --x)";

class SignedLaunchers : public SignatureDigest,
                        public testing::WithParamInterface<signed_file_changes::SignedCase> {};

TEST_P(SignedLaunchers, Verify)
{
    const signed_file_changes::SignedCase& c = GetParam();
    ASSERT_EQ(stamp({"set", launcher.string(), stamped_command}).exit_status, 0);
    Bytes unsigned_file = read_bytes(launcher);
    Bytes signed_file = signed_copy(c.hash, c.ecdsa, c.padded);
    Bytes file = signed_file;
    if (c.change) c.change(file);
    fs::path changed = folder / "changed.exe";
    write_bytes(changed, file);

    // The cases hold what osslsigncode 2.9 says. An entry whose dwLength is
    // no multiple of 8, its padding after it, is taken by 2.9 (as by
    // Windows, which looks for the next entry at the next multiple of 8),
    // but 2.5, Debian 12's own, calls it "Invalid signature"; what the
    // versions between say is not known here.
    bool unaligned_entry = independent::u32(file, signed_file_changes::certificate_table(file)) % 8;
    if (!unaligned_entry || osslsigncode_version() >= std::pair{2, 9}) {
        EXPECT_EQ(osslsigncode_verifies(changed), c.osslsigncode_accepts);
    } else if (osslsigncode_version() <= std::pair{2, 5}) {
        EXPECT_FALSE(osslsigncode_verifies(changed));
    }
    ProgramRun run = stamp({"verify", changed.string()});
    EXPECT_EQ(run.exit_status, c.status) << run.errors;
    if (c.status == 1) {
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors,
                  "launcher-stamp: " + changed.string() + ": " + c.verdict(signed_file) + "\n");
    } else {
        EXPECT_EQ(run.output, changed.string() + ": " + c.verdict(signed_file) +
                                  "; its command uses " + std::to_string(stamped_command.size()) +
                                  " of 1,050 bytes; it starts: " + stamped_command + "\n");
        EXPECT_EQ(run.errors, "");
    }

    // Whatever the table holds, set --force cuts all of it.
    EXPECT_EQ(stamp({"set", changed.string(), stamped_command, "--force"}).exit_status, 0);
    EXPECT_EQ(read_bytes(changed), unsigned_file);
}

INSTANTIATE_TEST_SUITE_P(Signed, SignedLaunchers,
                         testing::ValuesIn(signed_file_changes::signed_cases()), case_name);

// A certificate table that holds no signature to check is not taken as a
// good one.
TEST_F(SignatureDigest, VerifyRefusesATableWithNoReadableSignature)
{
    ASSERT_EQ(stamp({"set", launcher.string(), stamped_command}).exit_status, 0);
    const std::string cannot_read = "not a genuine launcher: its signature cannot be read: ";
    const std::string unreadable =
        cannot_read +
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
             Case{"entry of another type", [](Bytes& f) { f[certificate_offset(f) + 6] = 1; },
                  cannot_read + "its certificate table's first entry is of revision 0x200 and "
                                "type 0x1, not an Authenticode signature (revision 0x200, type "
                                "0x2)"},
             Case{"entry longer than the table",
                  [](Bytes& f) { pe_edits::put_u32(f, certificate_offset(f), uint32_t(f.size())); },
                  cannot_read + "its certificate table's first entry says that it is "},
             Case{"SignedData garbled",
                  [](Bytes& f) {
                      std::fill_n(f.begin() + std::ptrdiff_t(certificate_offset(f)) + 8, 32, 0);
                  },
                  unreadable + " (no PKCS#7 SignedData)"},
             Case{"SignedData of other content",
                  [&](Bytes& f) {
                      size_t table = certificate_offset(f);
                      Bytes entry(8, 0);
                      entry.insert(entry.end(), other_content.begin(), other_content.end());
                      entry.resize((entry.size() + 7) / 8 * 8, 0);
                      pe_edits::put_u32(entry, 0, uint32_t(8 + other_content.size()));
                      entry[4] = 0x00, entry[5] = 0x02, entry[6] = 0x02, entry[7] = 0x00;
                      f.resize(table);
                      f.insert(f.end(), entry.begin(), entry.end());
                      pe_edits::name_certificate_table(f, table, entry.size());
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

// A crypto that cannot do what it is asked, as Windows XP's cannot check an
// ECDSA signature: the signature is then unchecked, never taken for one
// that does not hold. It computes `digests` digests (a signature's content,
// then the file), and checks signatures when `checks`.
class FailingCrypto final : public SignatureCrypto {
public:
    FailingCrypto(int digests, bool checks) : digests_left_(digests), checks_(checks) {}

    Result<Bytes> digest(const DigestAlgorithm& algorithm,
                         std::span<const ByteSpan> parts) const override
    {
        if (digests_left_-- <= 0) return failure(Code::digest_failed, {.name = algorithm.name});
        return system_signature_crypto().digest(algorithm, parts);
    }

    Result<bool> signature_holds(ByteSpan certificate, const DigestAlgorithm& algorithm,
                                 SigningKey key, ByteSpan signed_bytes,
                                 ByteSpan signature) const override
    {
        if (!checks_) return failure(Code::signature_check_failed, {.system = "no such key"});
        return system_signature_crypto().signature_holds(certificate, algorithm, key, signed_bytes,
                                                         signature);
    }

private:
    mutable int digests_left_;
    bool checks_;
};

TEST_F(SignatureDigest, WhatTheCryptoCannotDoLeavesTheSignatureUnchecked)
{
    Bytes file = signed_copy("sha256");
    Result<LauncherImage> signed_image = read_launcher_image(file);
    ASSERT_TRUE(signed_image);
    ASSERT_TRUE(check_signature(file, *signed_image, FailingCrypto(2, true)));
    struct Case {
        const char* name;
        FailingCrypto crypto;
        Code code;
    };
    for (const Case& c : {Case{"no signature check", {2, false}, Code::signature_check_failed},
                          Case{"no digest of the content", {0, true}, Code::digest_failed},
                          Case{"no digest of the file", {1, true}, Code::digest_failed}}) {
        SCOPED_TRACE(c.name);
        Result<std::string> checked = check_signature(file, *signed_image, c.crypto);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().code, c.code);
        EXPECT_TRUE(signature_cannot_be_checked(checked.error().code));
    }
}

}  // namespace
