#include "stamp_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

Bytes released_launcher(const std::string& release, const std::string& build)
{
    fs::path path =
        fs::path(RELEASED_LAUNCHERS_DIR) / ("launcher-" + release + "-" + build + ".exe");
    Bytes bytes = read_bytes(path);
    EXPECT_FALSE(bytes.empty()) << "cannot read " << path;
    return bytes;
}

void LauncherStamp::SetUp()
{
    folder = fs::path(STAMP_TEST_WORK_DIR) / test_folder_name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    launcher = folder / "launcher.exe";
    fs::copy_file(BUILT_LAUNCHER, launcher);
    original = read_bytes(launcher);
    Result<LauncherImage> read = read_launcher_image(original);
    ASSERT_TRUE(read) << int(read.error().code);
}

ProgramRun LauncherStamp::stamp(std::vector<std::string> arguments,
                                const std::map<std::string, std::string>& environment)
{
    arguments.insert(arguments.begin(), LAUNCHER_STAMP);
    return run_program(arguments, folder, environment);
}

ProgramRun LauncherStamp::stamp_exactly(const std::string& command,
                                        std::vector<std::string> options, const fs::path& file)
{
    fs::path command_file = folder / "command.txt";
    write_text(command_file, command);
    std::vector<std::string> arguments{"set", (file.empty() ? launcher : file).string(),
                                       "--command-file", command_file.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ProgramRun run = stamp(arguments);
    fs::remove(command_file);
    return run;
}

std::string LauncherStamp::shown(const fs::path& file)
{
    ProgramRun run = stamp({"show", file.string()});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    if (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run.output;
}

void LauncherStamp::expect_no_temporary_file(const fs::path& where)
{
    for (const auto& entry : fs::directory_iterator(where.empty() ? folder : where))
        EXPECT_EQ(entry.path().filename().string().find(".launcher-stamp-"), std::string::npos)
            << entry.path();
}

namespace {

// A certificate and its key, made by openssl with `key_options` at the
// first use in this build's work folder and shared from then on: an RSA key
// takes a third of a second to make, and some thirty tests sign. Made in a
// folder of the process's own and renamed into place only when whole, so
// that no test, now or in a later run, reads half a key.
void shared_key(const std::string& name, const std::vector<std::string>& key_options,
                const std::string& subject, fs::path& certificate, fs::path& key)
{
    fs::path place = fs::path(STAMP_TEST_WORK_DIR) / "signing-keys" / name;
    certificate = place / "certificate.pem";
    key = place / "key.pem";
    if (fs::exists(key)) return;
    fs::path making = place.parent_path() / (name + ".making-" + std::to_string(getpid()));
    fs::remove_all(making);
    fs::create_directories(making);
    std::vector<std::string> arguments{"openssl", "req", "-x509"};
    arguments.insert(arguments.end(), key_options.begin(), key_options.end());
    arguments.insert(arguments.end(),
                     {"-nodes", "-keyout", (making / "key.pem").string(), "-out",
                      (making / "certificate.pem").string(), "-days", "3650", "-subj", subject});
    ProgramRun made = run_program(arguments, making);
    EXPECT_EQ(made.exit_status, 0) << made.errors;
    if (made.exit_status == 0) {
        std::error_code taken;  // by another test, which made it first
        fs::rename(making, place, taken);
    }
    fs::remove_all(making);
}

}  // namespace

void SigningTest::SetUp()
{
    LauncherStamp::SetUp();
    shared_key("rsa", {"-newkey", "rsa:2048"}, "/CN=launcher-stamp test", certificate, key);
    ASSERT_TRUE(fs::exists(key) && fs::exists(certificate));
}

void SigningTest::sign(const fs::path& in, const fs::path& out, const std::string& hash, bool ecdsa,
                       const std::vector<std::string>& options)
{
    if (ecdsa && ec_key.empty()) {
        shared_key("ecdsa", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"},
                   "/CN=launcher-stamp ECDSA test", ec_certificate, ec_key);
        ASSERT_TRUE(fs::exists(ec_key) && fs::exists(ec_certificate));
    }
    std::vector<std::string> arguments{"osslsigncode", "sign"};
    if (!hash.empty()) arguments.insert(arguments.end(), {"-h", hash});
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(),
                     {"-certs", (ecdsa ? ec_certificate : certificate).string(), "-key",
                      (ecdsa ? ec_key : key).string(), "-in", in.string(), "-out", out.string()});
    ProgramRun run = run_program(arguments, folder);
    ASSERT_EQ(run.exit_status, 0) << run.output << run.errors;
}

bool SigningTest::osslsigncode_verifies(const fs::path& file)
{
    // Either certificate is a root that osslsigncode may trust.
    fs::path trusted = folder / "trusted.pem";
    Bytes roots = read_bytes(certificate);
    if (!ec_certificate.empty()) {
        Bytes more = read_bytes(ec_certificate);
        roots.insert(roots.end(), more.begin(), more.end());
    }
    write_bytes(trusted, roots);
    return run_program(
               {"osslsigncode", "verify", "-CAfile", trusted.string(), "-in", file.string()},
               folder)
               .exit_status == 0;
}

std::pair<int, int> SigningTest::osslsigncode_version()
{
    static const std::pair<int, int> version = [this] {
        // "osslsigncode 2.5, using:"
        std::string output = run_program({"osslsigncode", "--version"}, folder).output;
        int major = 0, minor = 0;
        if (std::sscanf(output.c_str(), "osslsigncode %d.%d", &major, &minor) != 2)
            ADD_FAILURE() << "osslsigncode --version said: " << output;
        return std::pair{major, minor};
    }();
    return version;
}
