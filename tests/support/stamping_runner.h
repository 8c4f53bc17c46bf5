// What the runners of the stamping cases (stamping_cases.h) share: a case
// laid out in a folder of its own, and the check of what came of it, for
// whichever stamper ran it and however that stamper words its lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stamping_cases.h"
#include "test_support.h"

namespace stamping {

namespace fs = std::filesystem;

// The launchers that the cases start from.
struct Launchers {
    Bytes built;          // the launcher as built
    Bytes release_1_0_0;  // the gcc launcher of release 1.0.0
};
Launchers launchers(const fs::path& built, const fs::path& released_folder);

// A case laid out: FILE, as the case's Before says, alone in a folder made
// anew, but for a file of the user's that is planted beside it.
struct LaidOut {
    fs::path file;
    Bytes before;  // FILE's bytes
    // Files of the user's, each holding planted_content: the runner adds the
    // one that it plants itself, for old_nsis_temporary, whose name only it
    // knows.
    std::vector<fs::path> planted;
};
LaidOut lay_out(const Case& c, const fs::path& folder, const Launchers& from);

// Plants a file of the user's at `path`.
void plant(LaidOut& laid, const fs::path& path);

// What a stamper said of a case, as its lines word it: each line should
// begin with `prefix` ("launcher-stamp: FILE: ", or "FILE: "), then
// "warning: " for a warning.
struct Said {
    std::optional<bool> refused;  // none: the stamper does not tell
    std::vector<std::string> lines;
};

// Checks that the case came out as it must: FILE stamped with the stored
// bytes, or as it was (a read-only one still read-only); each planted file
// as it was; nothing else left in the folder; and the lines: the one
// refusal, or the warnings, in order.
void expect_outcome(const Case& c, const LaidOut& laid, const Said& said,
                    const std::string& prefix);

}  // namespace stamping
