// launcher-stamp.exe verify under Wine on launchers signed with osslsigncode
// (and certificates made for the test by openssl), then changed: it hashes
// the file and checks the signer's signature with crypt32 and the
// CryptoAPI, and must come to the same verdict as the Linux tool, case by
// case (signed_file_changes.h).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "signed_file_changes.h"
#include "wine_session.h"

namespace {

// launcher-stamp.exe verify on each of `files`, in one start of Wine: a
// batch file runs them one after the other and keeps, in `folder`, what
// each one printed and its exit status.
std::vector<ProgramRun> verify_each_under_wine(const fs::path& folder,
                                               const std::vector<fs::path>& files)
{
    fs::path batch = folder / "verify-each.bat";
    {
        std::ofstream out(batch, std::ios::binary);
        out << "@echo off\r\n";
        for (size_t i = 0; i < files.size(); ++i) {
            std::string kept = windows_path(folder / ("verify-" + std::to_string(i)));
            out << '"' << windows_path(test_paths().stamp_exe) << "\" verify \""
                << windows_path(files[i]) << "\" >\"" << kept << ".out\" 2>\"" << kept
                << ".err\"\r\n"
                << ">\"" << kept << ".status\" echo %ERRORLEVEL%\r\n";
        }
        out << "exit /b 0\r\n";  // the batch ran to its end
    }
    ProgramRun batch_run = run_under_wine("cmd", {"/c", windows_path(batch)});
    EXPECT_EQ(batch_run.exit_status, 0) << batch_run.output << batch_run.errors;
    std::vector<ProgramRun> runs;
    for (size_t i = 0; i < files.size(); ++i) {
        fs::path kept = folder / ("verify-" + std::to_string(i));
        ProgramRun run;
        std::string status = read_text(kept.string() + ".status");
        run.exit_status = status.empty() ? -1 : std::stoi(status);
        run.output = read_text(kept.string() + ".out");
        run.errors = read_text(kept.string() + ".err");
        runs.push_back(run);
    }
    return runs;
}

TEST(StampTool, WindowsToolChecksTheSignaturesDigest)
{
    RecordFolder records(test_folder_name());
    const fs::path& folder = records.path();
    struct Signer {
        fs::path key, certificate;
    };
    auto make_signer = [&](const std::string& name, std::vector<std::string> key_options) {
        Signer signer{folder / (name + "-key.pem"), folder / (name + "-certificate.pem")};
        std::vector<std::string> arguments{"openssl", "req", "-x509", "-newkey"};
        arguments.insert(arguments.end(), key_options.begin(), key_options.end());
        arguments.insert(arguments.end(), {"-nodes", "-keyout", signer.key.string(), "-out",
                                           signer.certificate.string(), "-days", "2", "-subj",
                                           "/CN=launcher-stamp " + name + " test"});
        ProgramRun made = run_program(arguments, folder);
        EXPECT_EQ(made.exit_status, 0) << made.errors;
        return signer;
    };
    const Signer rsa = make_signer("RSA", {"rsa:2048"});
    const Signer ecdsa = make_signer("ECDSA", {"ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    const std::string command = R"(C:\Tools\tool.exe --x)";
    fs::path launcher = folder / "launcher.exe";
    ASSERT_EQ(run_program({test_paths().stamp.string(), "new", launcher.string(), command}, folder)
                  .exit_status,
              0);

    struct Made {
        signed_file_changes::SignedCase c;
        Bytes signed_file;
        fs::path file;
    };
    std::vector<Made> made;
    for (const signed_file_changes::SignedCase& c : signed_file_changes::signed_cases()) {
        SCOPED_TRACE(c.name);
        fs::path signed_path = folder / (std::string(c.name) + ".exe");
        const Signer& signer = c.ecdsa ? ecdsa : rsa;
        Bytes signed_file = signed_file_changes::signed_launcher(
            c.padded, [&](const std::vector<std::string>& options) {
                std::vector<std::string> arguments{"osslsigncode", "sign", "-h", c.hash};
                arguments.insert(arguments.end(), options.begin(), options.end());
                arguments.insert(arguments.end(), {"-certs", signer.certificate.string(), "-key",
                                                   signer.key.string(), "-in", launcher.string(),
                                                   "-out", signed_path.string()});
                // Wine's crypt32 cannot check an ECDSA signature with a
                // short r or s (error 0x13d), as one signing in about 128
                // makes: such a signing is done again, so that the case
                // tests launcher-stamp.exe rather than that gap of Wine's.
                for (int signing_count = 1;; ++signing_count) {
                    fs::remove(signed_path);
                    ProgramRun signing = run_program(arguments, folder);
                    EXPECT_EQ(signing.exit_status, 0) << signing.output << signing.errors;
                    Bytes signing_result = read_bytes(signed_path);
                    if (!c.ecdsa || signing_count == 20 ||
                        !signed_file_changes::has_short_ecdsa_integer(signing_result))
                        return signing_result;
                }
            });
        Bytes file = signed_file;
        if (c.change) c.change(file);
        write_bytes(signed_path, file);
        made.push_back({c, signed_file, signed_path});
    }

    std::vector<fs::path> files;
    for (const Made& m : made) files.push_back(m.file);
    std::vector<ProgramRun> runs = verify_each_under_wine(folder, files);
    ASSERT_EQ(runs.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        const signed_file_changes::SignedCase& c = made[i].c;
        SCOPED_TRACE(c.name);
        const ProgramRun& run = runs[i];
        std::string name = windows_path(made[i].file), verdict = c.verdict(made[i].signed_file);
        const std::string unchecked =
            name +
            ": genuine launcher, gcc build, signed, but its signature cannot be checked "
            "here: the signer's signature could not be checked: ";
        if (c.wine_may_not_check && run.exit_status == 3) {
            EXPECT_EQ(run.output.rfind(unchecked, 0), 0u) << run.output;
            EXPECT_EQ(run.errors, "");
            continue;
        }
        EXPECT_EQ(run.exit_status, c.status) << run.errors;
        if (c.status == 1) {
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, "launcher-stamp: " + name + ": " + verdict + "\r\n");
        } else {
            EXPECT_EQ(run.output, name + ": " + verdict + "; its command uses " +
                                      std::to_string(command.size()) +
                                      " of 1,050 bytes; it starts: " + command + "\r\n");
            EXPECT_EQ(run.errors, "");
        }
    }
}

}  // namespace
