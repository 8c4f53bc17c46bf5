#include "stamping_runner.h"

#include <gtest/gtest.h>

namespace stamping {

Launchers launchers(const fs::path& built, const fs::path& released_folder)
{
    Launchers from{read_bytes(built), read_bytes(released_folder / "launcher-1.0.0-gcc.exe")};
    EXPECT_FALSE(from.built.empty()) << built;
    EXPECT_FALSE(from.release_1_0_0.empty()) << released_folder;
    return from;
}

LaidOut lay_out(const Case& c, const fs::path& folder, const Launchers& from)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    LaidOut laid{folder / "Example.exe", from.built, {}};
    switch (c.before) {
        case Before::release_1_0_0:
            laid.before = from.release_1_0_0;
            break;
        case Before::signed_launcher:
            laid.before = signed_launcher(from.built);
            break;
        case Before::not_launcher:
            laid.before = Bytes(200, 'x');
            break;
        default:
            break;
    }
    write_bytes(laid.file, laid.before);
    if (c.before == Before::read_only) fs::permissions(laid.file, fs::perms(0444));
    if (c.before == Before::stamp_temporary) plant(laid, stamp_temporary_name(laid.file.string()));
    return laid;
}

void plant(LaidOut& laid, const fs::path& path)
{
    write_bytes(path, Bytes(planted_content.begin(), planted_content.end()));
    laid.planted.push_back(path);
}

void expect_outcome(const Case& c, const LaidOut& laid, const Said& said, const std::string& prefix)
{
    Bytes expected = accepted(c) ? stamped(laid.before, c.stored) : laid.before;
    EXPECT_TRUE(read_bytes(laid.file) == expected)
        << (accepted(c) ? "FILE is not the launcher stamped with the command" : "FILE was changed");
    if (c.before == Before::read_only) {
        EXPECT_EQ(fs::status(laid.file).permissions(), fs::perms(0444)) << "no longer read-only";
    }
    const Bytes planted(planted_content.begin(), planted_content.end());
    for (const fs::path& path : laid.planted)
        EXPECT_TRUE(read_bytes(path) == planted) << path << ", a file of the user's, was changed";
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(laid.file.parent_path())) {
        ++files;
        bool known = entry.path() == laid.file;
        for (const fs::path& path : laid.planted) known = known || entry.path() == path;
        EXPECT_TRUE(known) << entry.path() << " was left beside FILE";
    }
    EXPECT_EQ(files, 1 + laid.planted.size()) << "a file of the user's is gone";

    if (said.refused) {
        EXPECT_EQ(*said.refused, !accepted(c));
    }
    std::vector<std::string> expected_lines;
    if (!accepted(c)) expected_lines.push_back(prefix + c.reason);
    for (const std::string& warning : c.warnings)
        expected_lines.push_back(prefix + "warning: " + warning);
    EXPECT_EQ(said.lines, expected_lines);
}

}  // namespace stamping
