#include "wine_session.h"

#include "independent_pe.h"

#include "wine_test_paths.h"

#include "core/launcher_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

// Long enough for a loaded machine; the wait ends as soon as the file is
// there, so it costs nothing when all goes well.
constexpr auto longest_wait = std::chrono::seconds(60);

std::optional<ProbeRecord> parse_record(const fs::path& path)
{
    std::ifstream in(path);
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(in, line);) {
        size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    if (!fields.count("line") || !fields.count("acp")) return std::nullopt;
    ProbeRecord record;
    record.program = fields["program"];
    record.flags = unsigned(std::stoul(fields["flags"], nullptr, 16));
    record.show = unsigned(std::stoul(fields["show"]));
    record.line = from_hex(fields["line"]);
    record.code_page = unsigned(std::stoul(fields["acp"]));
    record.version = fields["version"];
    return record;
}

}  // namespace

TestPaths paths_under_test;

const TestPaths& test_paths()
{
    return paths_under_test;
}

std::string windows_path(const fs::path& path)
{
    std::string text = fs::absolute(path).lexically_normal().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return "Z:" + text;
}

std::string stored_command_of(const fs::path& launcher)
{
    return independent::stored_command(read_bytes(launcher));
}

std::string to_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

ProgramRun run_under_wine(const fs::path& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& extra_environment)
{
    std::vector<std::string> argv_text{"wine", program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    return run_program(argv_text, test_paths().work, extra_environment);
}

RecordFolder::RecordFolder(const std::string& test_name) : folder(test_paths().work / test_name)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
}

std::map<std::string, std::string> RecordFolder::environment() const
{
    return {{"PROBE_RECORDS", windows_path(folder)}};
}

namespace {

std::vector<ProbeRecord> records_now(const fs::path& folder)
{
    std::vector<ProbeRecord> records;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("record-", 0) != 0 || entry.path().extension() != ".txt") continue;
        if (auto record = parse_record(entry.path())) records.push_back(*record);
    }
    return records;
}

}  // namespace

std::vector<ProbeRecord> records_in(const fs::path& folder, size_t count)
{
    std::vector<ProbeRecord> records;
    wait_until([&] { return (records = records_now(folder)).size() >= count; });
    return records;
}

std::vector<ProbeRecord> RecordFolder::now() const
{
    return records_now(folder);
}

std::vector<ProbeRecord> RecordFolder::wait_for(size_t count) const
{
    return records_in(folder, count);
}

bool RecordFolder::holds_file_starting(const std::string& prefix) const
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".txt") return true;
    }
    return false;
}

int start_launcher(const fs::path& launcher, const std::string& line, const std::string& show,
                   const std::map<std::string, std::string>& environment)
{
    ProgramRun run = run_under_wine(
        test_paths().driver, {windows_path(launcher), show, line.empty() ? "-" : to_hex(line)},
        environment);
    if (run.exit_status >= 200) ADD_FAILURE() << "the driver failed: " << run.errors;
    return run.exit_status;
}

std::vector<int> start_launcher_with_each(const fs::path& launcher,
                                          const std::vector<std::string>& lines,
                                          const std::vector<fs::path>& folders)
{
    fs::path list = test_paths().work / ("list-" + test_folder_name() + ".txt");
    {
        std::ofstream out(list, std::ios::binary);
        for (size_t i = 0; i < lines.size(); ++i)
            out << windows_path(folders[i]) << '\t' << (lines[i].empty() ? "-" : to_hex(lines[i]))
                << '\n';
    }
    ProgramRun run = run_under_wine(test_paths().driver,
                                    {windows_path(launcher), "1", "@" + windows_path(list)});
    fs::remove(list);
    if (run.exit_status != 0) ADD_FAILURE() << "the driver failed: " << run.errors;
    std::vector<int> statuses;
    for (const std::string& status : lines_of(run.output)) statuses.push_back(std::stoi(status));
    return statuses;
}

void expect_windows_version(const ProbeRecord& record)
{
    // What RtlGetVersion reports: major.minor.build and the platform, 1 for
    // Windows 9x, 2 for NT.
    static const std::map<std::string, std::string> reported{
        {"nt40", "4.0.1381 2"}, {"win98", "4.10."}, {"winxp", "5.1.2600 2"},
        {"win7", "6.1.7601 2"}, {"win10", "10.0."}, {"win11", "10.0."}};
    const std::string& version = test_paths().windows_version;
    if (version.empty()) return;
    ASSERT_TRUE(reported.count(version)) << version;
    EXPECT_EQ(record.version.rfind(reported.at(version), 0), 0u)
        << "ran under " << record.version << ", not " << version;
    if (version == "win98") {
        EXPECT_EQ(record.version.substr(record.version.size() - 2), " 1") << record.version;
    }
    if (version == "win10" || version == "win11") {
        unsigned build = unsigned(std::stoul(record.version.substr(5)));
        EXPECT_EQ(build >= 22000, version == "win11") << record.version;
    }
}

bool wait_until(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + longest_wait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    paths_under_test = {WINDOWS_BIN_DIR "/launcher.exe",
                        TESTPROGRAMS_DIR "/driver.exe",
                        TESTPROGRAMS_DIR "/probe.exe",
                        NATIVE_BIN_DIR "/launcher-stamp",
                        WINDOWS_BIN_DIR "/launcher-stamp.exe",
                        WINE_TEST_WORK_DIR,
                        WINE_TEST_WORK_DIR "/locales",
                        WINE_TEST_WORK_DIR "/prefix",
                        ""};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--launcher=", 11) == 0) paths_under_test.launcher = argv[i] + 11;
        if (std::strncmp(argv[i], "--windows-version=", 18) == 0)
            paths_under_test.windows_version = argv[i] + 18;
        if (std::strncmp(argv[i], "--work=", 7) == 0) {
            paths_under_test.work = argv[i] + 7;
            paths_under_test.locales = paths_under_test.work / "locales";
            paths_under_test.prefix = paths_under_test.work / "prefix";
        }
    }
    // A prefix that prepare-prefix.sh gave an X display runs every program
    // on it.
    std::ifstream display(paths_under_test.work / "display");
    if (std::string name; std::getline(display, name) && !name.empty()) {
        setenv("DISPLAY", name.c_str(), 1);
        setenv("XAUTHORITY", (paths_under_test.work / "xauthority").c_str(), 1);
    }
    setenv("WINEPREFIX", paths_under_test.prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winebus.sys=d", 1);  // as prepare-prefix.sh
    // A single-byte ANSI code page (1252) unless a test asks for another.
    setenv("LC_ALL", "C.UTF-8", 1);
    return RUN_ALL_TESTS();
}
