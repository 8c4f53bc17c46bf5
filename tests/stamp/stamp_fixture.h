// What the launcher-stamp tests share: a folder of each test's own holding
// a copy of the built launcher, and launcher-stamp run as users run it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/launcher_image.h"
#include "independent_pe.h"
#include "stamp_test_paths.h"
#include "test_support.h"

using independent::default_command;

// The launcher of an earlier release, kept in the repository as it was
// released: `build` is "gcc" or "clang".
Bytes released_launcher(const std::string& release, const std::string& build);

class LauncherStamp : public testing::Test {
protected:
    void SetUp() override;

    // launcher-stamp with `arguments`, from the test's folder.
    ProgramRun stamp(std::vector<std::string> arguments,
                     const std::map<std::string, std::string>& environment = {});

    // Sets the command of `file` (the launcher when empty) to exactly
    // `command`, given through --command-file.
    ProgramRun stamp_exactly(const std::string& command, std::vector<std::string> options = {},
                             const fs::path& file = {});

    // The stored command as show prints it, without its newline.
    std::string shown(const fs::path& file);

    // No temporary file of launcher-stamp's is left in `where` (the test's
    // folder when empty).
    void expect_no_temporary_file(const fs::path& where = {});

    fs::path folder, launcher;
    Bytes original;  // the launcher as built
};

// A launcher test with a certificate and key made by openssl, shared by the
// signing tests of one build, for signing launchers for real with
// osslsigncode.
class SigningTest : public LauncherStamp {
protected:
    void SetUp() override;

    // Signs `in` into `out`; `hash` is osslsigncode's -h, its default when
    // empty; with an ECDSA (P-256) key, made at the first use, when `ecdsa`;
    // `options` are osslsigncode's others.
    void sign(const fs::path& in, const fs::path& out, const std::string& hash = "",
              bool ecdsa = false, const std::vector<std::string>& options = {});

    // Whether osslsigncode verify accepts the signature of `file`.
    bool osslsigncode_verifies(const fs::path& file);

    // osslsigncode's version, as {major, minor}: its verdicts differ
    // between versions on some certificate tables.
    std::pair<int, int> osslsigncode_version();

    fs::path certificate, key;
    fs::path ec_certificate, ec_key;  // empty until an ECDSA signature is made
};
