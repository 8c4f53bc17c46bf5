// launcher-stamp.exe at the edges of files under Wine: a read-only or
// hidden launcher, one that another program holds open, symbolic and hard
// links, a long name, what is not a file or is too large for a launcher, an
// OUT that appears while it writes, and the flush and read-back of what it
// wrote, as Wine's relay trace shows its calls. The suite is
// StampToolFiles, so that only the gcc build runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <thread>

#include "wine_session.h"
#include "wine_test_paths.h"

namespace {

const std::string new_command = R"(C:\new.exe)";

void expect_no_temporary_file(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".launcher-stamp-"), std::string::npos)
            << entry.path();
}

ProgramRun stamp_exe(const std::vector<std::string>& arguments)
{
    return run_under_wine(test_paths().stamp_exe, arguments);
}

// The launcher's stored command as launcher-stamp.exe shows it.
std::string shown(const fs::path& file)
{
    ProgramRun run = stamp_exe({"show", windows_path(file)});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    return run.output.substr(0, run.output.find("\r\n"));
}

// How many lowercase hex digits `text` has from `at` on.
size_t hex_digits(std::string_view text, size_t at)
{
    size_t end = at;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                                 (text[end] >= 'a' && text[end] <= 'f')))
        ++end;
    return end - at;
}

// Whether a relay trace's `line` is the call that creates launcher-stamp's
// temporary file:
//   Call KERNEL32.CreateFileW(HANDLE L"...launcher-stamp-HHHHHHHHHHHH.tmp",...
bool creates_temporary_file(std::string_view line)
{
    const std::string_view call = "Call KERNEL32.CreateFileW(";
    if (!line.starts_with(call)) return false;
    size_t quote = call.size() + hex_digits(line, call.size());
    if (quote == call.size() || line.substr(quote, 3) != " L\"") return false;
    size_t end = line.find('"', quote + 3);
    if (end == std::string_view::npos || line.substr(end, 2) != "\",") return false;
    std::string_view name = line.substr(quote + 3, end - quote - 3);
    const std::string_view stem = "launcher-stamp-", suffix = ".tmp";
    if (name.size() < stem.size() + 12 + suffix.size() || !name.ends_with(suffix)) return false;
    size_t digits = name.size() - suffix.size() - 12;
    return name.substr(digits - stem.size(), stem.size()) == stem && hex_digits(name, digits) == 12;
}

// The handle that CreateFileW returned, if a relay trace's `line` says so,
// or else nothing:
//   Ret  KERNEL32.CreateFileW() retval=HANDLE ...
std::string created_handle(std::string_view line)
{
    const std::string_view ret = "Ret  KERNEL32.CreateFileW() retval=";
    if (!line.starts_with(ret)) return "";
    size_t digits = hex_digits(line, ret.size());
    if (digits == 0 || line.substr(ret.size() + digits, 1) != " ") return "";
    return std::string(line.substr(ret.size(), digits));
}

// The names in `folder`.
std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// While it lives, the first opening of a file of launcher-stamp's
// temporary name in `folder` waits until `staged` has been renamed to
// `appearing`: fanotify's open permission events hold whoever opens a file
// (under Wine, the wineserver) until this watcher answers. Needs root.
class AppearsWhenTheTemporaryFileOpens {
public:
    AppearsWhenTheTemporaryFileOpens(const fs::path& folder, const fs::path& staged,
                                     const fs::path& appearing)
    {
        events = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (events < 0 || pipe(stop) != 0 ||
            fanotify_mark(events, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                          folder.c_str()) != 0) {
            reason = std::string("fanotify: ") + std::strerror(errno);
            return;
        }
        watcher = std::thread([this, staged, appearing] { answer(staged, appearing); });
    }
    ~AppearsWhenTheTemporaryFileOpens()
    {
        if (watcher.joinable()) {
            if (write(stop[1], "", 1) != 1) std::abort();
            watcher.join();
        }
        for (int fd : {events, stop[0], stop[1]})
            if (fd >= 0) close(fd);
    }
    AppearsWhenTheTemporaryFileOpens(const AppearsWhenTheTemporaryFileOpens&) = delete;
    AppearsWhenTheTemporaryFileOpens& operator=(const AppearsWhenTheTemporaryFileOpens&) = delete;

    std::string reason;  // why it cannot watch, if it cannot
    std::atomic<bool> appeared = false;

private:
    // Lets every opening go on, after the first of a temporary file has
    // made `appearing` appear.
    void answer(const fs::path& staged, const fs::path& appearing)
    {
        for (;;) {
            pollfd watched[] = {{events, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (poll(watched, 2, -1) < 0 && errno != EINTR) return;
            if (watched[1].revents != 0) return;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t got = read(events, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (; got > 0 && FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
                if (event->fd < 0) continue;
                char name[4096] = {};
                std::string opened =
                    readlink(("/proc/self/fd/" + std::to_string(event->fd)).c_str(), name,
                             sizeof name - 1) > 0
                        ? name
                        : "";
                if (!appeared && opened.find(".launcher-stamp-") != std::string::npos)
                    appeared = std::rename(staged.c_str(), appearing.c_str()) == 0;
                fanotify_response response{event->fd, FAN_ALLOW};
                if (write(events, &response, sizeof response) != sizeof response) std::abort();
                close(event->fd);
            }
        }
    }

    int events = -1;
    int stop[2] = {-1, -1};
    std::thread watcher;
};

class StampToolFiles : public testing::Test {
protected:
    void SetUp() override
    {
        folder = test_paths().work / test_folder_name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        launcher = folder / "launcher.exe";
        fs::copy_file(test_paths().launcher, launcher);
        original = read_text(launcher);
    }
    fs::path folder, launcher;
    std::string original;
};

// Wine shows a file without write permission as read-only.
TEST_F(StampToolFiles, RefusesAReadOnlyLauncher)
{
    fs::permissions(launcher, fs::perms(0444));
    ProgramRun run = stamp_exe({"set", windows_path(launcher), new_command});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "launcher-stamp: " + windows_path(launcher) +
                              ": is read-only, so it is not replaced; clear its read-only "
                              "attribute first\r\n");
    EXPECT_EQ(read_text(launcher), original);
    EXPECT_EQ(fs::status(launcher).permissions(), fs::perms(0444));
    expect_no_temporary_file(folder);
}

TEST_F(StampToolFiles, RefusesALauncherThatAnotherProgramHoldsOpen)
{
    ProgramRun run = run_under_wine(fs::path(TESTPROGRAMS_DIR) / "holder.exe",
                                    {windows_path(launcher), windows_path(test_paths().stamp_exe),
                                     "set", windows_path(launcher), new_command});
    EXPECT_EQ(run.exit_status, 1) << run.errors;
    std::string start = "launcher-stamp: " + windows_path(launcher) + ": cannot replace it: ";
    EXPECT_EQ(run.errors.substr(0, start.size()), start) << run.errors;
    EXPECT_NE(run.errors.find("; the file is unchanged\r\n"), std::string::npos) << run.errors;
    EXPECT_EQ(read_text(launcher), original);
    // No file of launcher-stamp's, nor of Wine's ReplaceFileW, is left.
    EXPECT_EQ(names_in(folder), std::set<std::string>{"launcher.exe"});
}

TEST_F(StampToolFiles, KeepsAHiddenLauncherHidden)
{
    ASSERT_EQ(run_under_wine("cmd", {"/c", "attrib", "+h", windows_path(launcher)}).exit_status, 0);
    std::string before = run_under_wine("cmd", {"/c", "attrib", windows_path(launcher)}).output;
    ASSERT_NE(before.substr(0, 8).find('H'), std::string::npos) << before;
    ProgramRun run = stamp_exe({"set", windows_path(launcher), new_command});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    std::string after = run_under_wine("cmd", {"/c", "attrib", windows_path(launcher)}).output;
    EXPECT_NE(after.substr(0, 8).find('H'), std::string::npos) << after;
    EXPECT_EQ(shown(launcher), new_command);
}

TEST_F(StampToolFiles, FollowsLinksAndNamesLongFiles)
{
    fs::path real = folder / "real" / "t.exe";
    fs::create_directories(real.parent_path());
    fs::copy_file(launcher, real);
    fs::create_symlink("real/t.exe", folder / "link.exe");
    ProgramRun linked = stamp_exe({"set", windows_path(folder / "link.exe"), new_command});
    EXPECT_EQ(linked.exit_status, 0) << linked.errors;
    EXPECT_TRUE(fs::is_symlink(folder / "link.exe"));
    EXPECT_EQ(shown(real), new_command);

    fs::path hard = folder / "hard.exe";
    fs::create_hard_link(launcher, hard);
    ProgramRun split = stamp_exe({"set", windows_path(hard), new_command});
    EXPECT_EQ(split.exit_status, 0);
    EXPECT_EQ(split.errors, "launcher-stamp: " + windows_path(hard) +
                                ": warning: 1 other hard link keeps the old launcher; this name "
                                "now has a file of its own\r\n");
    EXPECT_EQ(read_text(launcher), original);

    // 240 characters: room for no suffix of a temporary name.
    fs::path long_name = folder / (std::string(236, 'n') + ".exe");
    fs::copy_file(launcher, long_name);
    ProgramRun named = stamp_exe({"set", windows_path(long_name), new_command});
    EXPECT_EQ(named.exit_status, 0) << named.errors;
    EXPECT_EQ(shown(long_name), new_command);
    expect_no_temporary_file(folder);
}

TEST_F(StampToolFiles, RefusesWhatIsNotAFile)
{
    ProgramRun device = stamp_exe({"show", "NUL"});
    EXPECT_EQ(device.exit_status, 1);
    EXPECT_EQ(device.errors, "launcher-stamp: NUL: is a device, not a regular file\r\n");
    // Refused by its size, before it is read.
    fs::path sparse = folder / "sparse.exe";
    std::ofstream(sparse).close();
    fs::resize_file(sparse, uint64_t(1) << 30);
    ProgramRun large = stamp_exe({"show", windows_path(sparse)});
    EXPECT_EQ(large.exit_status, 1);
    EXPECT_EQ(large.errors, "launcher-stamp: " + windows_path(sparse) +
                                ": is 1073741824 bytes, too large for a launcher (at most "
                                "1,048,576 bytes are read)\r\n");
    ProgramRun made = stamp_exe({"new", windows_path(folder), new_command});
    EXPECT_EQ(made.exit_status, 1);
    EXPECT_EQ(made.errors, "launcher-stamp: " + windows_path(folder) +
                               ": is a folder, not a regular file, so it is not replaced\r\n");
}

// new OUT and set -o OUT onto a name that was absent replace nothing that
// appears there while they write: the OUT made while the temporary file is
// opened stays.
TEST_F(StampToolFiles, WhatAppearsWhileItWritesIsNotReplaced)
{
    fs::path out = folder / "out.exe", staged = folder / "staged";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"new", windows_path(out), new_command},
          std::vector<std::string>{"set", windows_path(launcher), new_command, "-o",
                                   windows_path(out)}}) {
        SCOPED_TRACE(arguments[0]);
        fs::remove(out);
        std::ofstream(staged) << "precious\n";
        AppearsWhenTheTemporaryFileOpens appearing(folder, staged, out);
        if (!appearing.reason.empty()) GTEST_SKIP() << appearing.reason << " (it needs root)";
        ProgramRun run = stamp_exe(arguments);
        EXPECT_TRUE(appearing.appeared);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, "launcher-stamp: " + windows_path(out) +
                                  ": appeared while launcher-stamp was writing it, so it is not "
                                  "replaced; the file is unchanged\r\n");
        EXPECT_EQ(read_text(out), "precious\n");
        EXPECT_EQ(read_text(launcher), original);
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"launcher.exe", "out.exe"}));
    }
}

// Wine's relay trace of launcher-stamp.exe's calls: the temporary file is
// flushed to disk after the last write to it and read back after that,
// before the rename, whether that replaces a file or makes a new one.
TEST_F(StampToolFiles, FlushesAndReadsBackBeforeTheRename)
{
    fs::path out = folder / "out.exe";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"set", windows_path(launcher), new_command},
          std::vector<std::string>{"set", windows_path(launcher), "C:\\other.exe", "-o",
                                   windows_path(out)}}) {
        SCOPED_TRACE(arguments.size());
        ProgramRun run =
            run_under_wine(test_paths().stamp_exe, arguments, {{"WINEDEBUG", "+relay"}});
        ASSERT_EQ(run.exit_status, 0);
        // Where each call on the temporary file comes, by the trace's lines.
        std::string handle;
        bool awaiting_handle = false;
        std::vector<size_t> writes, flushes, reads, renames;
        std::vector<std::string> lines = lines_of(run.errors);
        for (size_t at = 0; at < lines.size(); ++at) {
            std::string line = lines[at].substr(lines[at].find(':') + 1);
            if (creates_temporary_file(line)) awaiting_handle = true;
            if (std::string returned = created_handle(line); awaiting_handle && !returned.empty()) {
                handle = returned;
                awaiting_handle = false;
            }
            if (handle.empty()) continue;
            if (line.starts_with("Call KERNEL32.WriteFile(" + handle + ",")) writes.push_back(at);
            if (line.starts_with("Call KERNEL32.FlushFileBuffers(" + handle + ")"))
                flushes.push_back(at);
            if (line.starts_with("Call KERNEL32.ReadFile(" + handle + ",")) reads.push_back(at);
            if ((line.starts_with("Call KERNEL32.ReplaceFileW(") ||
                 line.starts_with("Call KERNEL32.MoveFileExW(")) &&
                line.find(".launcher-stamp-") != std::string::npos)
                renames.push_back(at);
        }
        ASSERT_FALSE(handle.empty()) << "no temporary file created in the trace";
        ASSERT_FALSE(writes.empty());
        ASSERT_EQ(renames.size(), 1u);
        auto between = [&](const std::vector<size_t>& calls, size_t after, size_t before) {
            return std::any_of(calls.begin(), calls.end(),
                               [&](size_t at) { return at > after && at < before; });
        };
        EXPECT_TRUE(between(flushes, writes.back(), renames[0])) << "no flush after the write";
        size_t flushed = flushes.empty() ? lines.size() : flushes.back();
        EXPECT_TRUE(between(reads, flushed, renames[0])) << "no read-back after the flush";
    }
    EXPECT_EQ(shown(launcher), new_command);
    EXPECT_EQ(shown(out), "C:\\other.exe");
}

}  // namespace
