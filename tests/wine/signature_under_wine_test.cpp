// launcher-stamp.exe verify under Wine on launchers signed with osslsigncode
// (and a certificate made for the test by openssl): it reads the signature
// with crypt32 and hashes the file with the CryptoAPI, and must come to the
// same verdict as the Linux tool.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/launcher_image.h"
#include "independent_pe.h"
#include "signed_file_changes.h"
#include "wine_session.h"

namespace {

Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(StampTool, WindowsToolChecksTheSignaturesDigest)
{
    RecordFolder records(test_folder_name());
    const fs::path& folder = records.path();
    fs::path key = folder / "key.pem", certificate = folder / "certificate.pem";
    ProgramRun made = run_program(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(),
         "-out", certificate.string(), "-days", "2", "-subj", "/CN=launcher-stamp test"},
        folder);
    ASSERT_EQ(made.exit_status, 0) << made.errors;
    const std::string command = R"(C:\Tools\tool.exe --x)";
    fs::path launcher = folder / "launcher.exe";
    ASSERT_EQ(run_program({test_paths().stamp.string(), "new", launcher.string(), command}, folder)
                  .exit_status,
              0);

    struct Case {
        const char* name;
        const char* hash;
        std::function<void(Bytes&)> change;  // after signing
        int exit_status;
        std::string verdict;
    };
    for (const Case& c :
         {Case{"sha256",
               "sha256",
               {},
               0,
               "genuine launcher, gcc build, signed, its SHA-256 digest matching the file (the "
               "certificate is not checked); its command uses " +
                   std::to_string(command.size()) + " of 1,050 bytes; it starts: " + command},
          Case{"sha1",
               "sha1",
               {},
               0,
               "genuine launcher, gcc build, signed, its SHA-1 digest matching the file (the "
               "certificate is not checked); its command uses " +
                   std::to_string(command.size()) + " of 1,050 bytes; it starts: " + command},
          Case{"changed", "sha256",
               [](Bytes& f) { f[independent::area_offset(f)] = 'D'; },  // C:\ to D:\ .
               1,
               "not a genuine launcher: it was changed after it was signed (its SHA-256 digest "
               "is not the one that its signature holds)"},
          Case{"forged", "sha256", signed_file_changes::forge_digest_for_a_changed_command, 1,
               "not a genuine launcher: its signature was altered after signing (the signer's "
               "signature is not over the SHA-256 digest that it holds)"},
          Case{"signature-altered", "sha256", signed_file_changes::alter_signers_signature, 1,
               "not a genuine launcher: its signature was altered after signing (the signer's "
               "signature is not over the SHA-256 digest that it holds)"}}) {
        SCOPED_TRACE(c.name);
        fs::path signed_file = folder / (std::string(c.name) + ".exe");
        ProgramRun signing = run_program(
            {"osslsigncode", "sign", "-h", c.hash, "-certs", certificate.string(), "-key",
             key.string(), "-in", launcher.string(), "-out", signed_file.string()},
            folder);
        ASSERT_EQ(signing.exit_status, 0) << signing.output << signing.errors;
        if (c.change) {
            Bytes file = read_file(signed_file);
            c.change(file);
            write_file(signed_file, file);
        }
        ProgramRun run =
            run_under_wine(test_paths().stamp_exe, {"verify", windows_path(signed_file)});
        EXPECT_EQ(run.exit_status, c.exit_status) << run.errors;
        std::string line = windows_path(signed_file) + ": " + c.verdict + "\r\n";
        EXPECT_EQ(c.exit_status == 0 ? run.output : run.errors,
                  c.exit_status == 0 ? line : "launcher-stamp: " + line);
    }
}

}  // namespace
