/*
 * Helpers that let the installer tests compare what an installer did with what they expect.
 * Windows paths are turned into host paths, a reference launcher is stamped for byte comparison,
 * and an installed launcher is run until its program leaves a record. The rest converts text
 * between UTF-8 and UTF-16LE and splits or matches log lines. No state is kept between calls, but
 * the two functions that run programs use folders named after the running test and report failures
 * through gtest expectations, so they belong inside a test.
 */
#include "installer_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "wine_test_paths.h"

namespace {

// Folds A to Z only, so bytes of UTF-8 characters pass unchanged: "Ü" and "ü" stay different names
// to in_prefix.
std::string lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return text;
}

}  // namespace

fs::path in_prefix(const std::string& windows_path)
{
    fs::path path = test_paths().prefix / "dosdevices" / lower_ascii(windows_path.substr(0, 2));
    // Skips the drive, its colon and the first backslash, so the walk begins at the first
    // component.
    size_t start = 3;
    while (start < windows_path.size()) {
        size_t end = windows_path.find('\\', start);
        if (end == std::string::npos) end = windows_path.size();
        std::string name = windows_path.substr(start, end - start);
        fs::path next = path / name;
        std::error_code error;
        // The directory is searched only when the exact spelling is missing. If nothing matches,
        // the name is kept as given, so a path not yet installed still comes back and callers can
        // test that it doesn't exist.
        if (!fs::exists(next) && fs::is_directory(path, error)) {
            for (const auto& entry : fs::directory_iterator(path))
                if (lower_ascii(entry.path().filename().string()) == lower_ascii(name))
                    next = entry.path();
        }
        path = next;
        start = end + 1;
    }
    return path;
}

std::map<std::string, std::string> machine_with_code_page(unsigned code_page)
{
    // Any other number, not just 1252, gives an empty map and so leaves the default in place.
    if (code_page != 932) return {};
    return {{"LC_ALL", "ja_JP.UTF-8"}, {"LOCPATH", test_paths().locales.string()}};
}

std::string stamped_by_launcher_stamp(const std::string& command, unsigned code_page)
{
    fs::path folder = test_paths().work / ("reference-" + test_folder_name());
    fs::create_directories(folder);
    fs::path made = folder / "reference.exe";
    // Stamping changes the file in place, so it works on a copy and the launcher as built stays
    // untouched.
    fs::copy_file(test_paths().launcher, made, fs::copy_options::overwrite_existing);
    ProgramRun set = run_program({test_paths().stamp.string(), "set", made.string(), command,
                                  "--codepage", std::to_string(code_page)},
                                 folder);
    // An expectation doesn't end the function, so the folder is still removed after a failed
    // stamping.
    EXPECT_EQ(set.exit_status, 0) << set.errors;
    std::string bytes = read_text(made);
    fs::remove_all(folder);
    return bytes;
}

std::string started_by_example_launcher(const fs::path& launcher,
                                        std::map<std::string, std::string> environment)
{
    RecordFolder records(test_folder_name());
    fs::path record = records.path() / "started.txt";
    environment["LAUNCHER_EXAMPLE_RECORD"] = windows_path(record);
    EXPECT_EQ(start_launcher(launcher, "Example.exe report.txt", "1", environment), 0);
    // The launcher can end before its program has written anything, so its exit status isn't
    // enough: wait until the record exists and isn't empty.
    EXPECT_TRUE(wait_until([&] { return fs::exists(record) && fs::file_size(record) > 0; }));
    return read_text(record);
}

std::string example_command(const std::string& folder)
{
    return "\"" + folder + "\\example-app.exe\" --settings \"" + folder + "\\settings.ini\"";
}

std::string utf16le_from_utf8(const std::string& text)
{
    std::string bytes;
    auto unit = [&](char32_t value) {
        bytes += char(value & 0xff);
        bytes += char(value >> 8);
    };
    for (size_t at = 0; at < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits. For "Ü" (c3 9c), length is 2, c3 & 1f gives
        // 3, and the next byte makes it 3 << 6 | 1c = dc, stored as dc 00.
        char32_t point = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t i = 1; i < length && at + i < text.size(); ++i)
            point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3f);
        at += length;
        if (point >= 0x10000) {
            // Beyond U+FFFF a surrogate pair is needed: U+1F600 less 10000 is f600, giving d83d
            // and de00.
            unit(0xd800 + ((point - 0x10000) >> 10));
            unit(0xdc00 + ((point - 0x10000) & 0x3ff));
        } else {
            unit(point);
        }
    }
    return bytes;
}

std::string utf8_from_utf16le(const std::string& bytes)
{
    std::string text;
    // An odd last byte is ignored.
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        char32_t unit = char32_t(static_cast<unsigned char>(bytes[at])) |
                        char32_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
        if (unit >= 0xd800 && unit < 0xdc00 && at + 3 < bytes.size()) {
            char32_t low = char32_t(static_cast<unsigned char>(bytes[at + 2])) |
                           char32_t(static_cast<unsigned char>(bytes[at + 3])) << 8;
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            // The low surrogate has been used too, so step over it.
            at += 2;
        }
        if (unit < 0x80) {
            text += char(unit);
        } else if (unit < 0x800) {
            text += char(0xc0 | (unit >> 6));
            text += char(0x80 | (unit & 0x3f));
        } else if (unit < 0x10000) {
            text += char(0xe0 | (unit >> 12));
            text += char(0x80 | ((unit >> 6) & 0x3f));
            text += char(0x80 | (unit & 0x3f));
        } else {
            text += char(0xf0 | (unit >> 18));
            text += char(0x80 | ((unit >> 12) & 0x3f));
            text += char(0x80 | ((unit >> 6) & 0x3f));
            text += char(0x80 | (unit & 0x3f));
        }
    }
    return text;
}

fs::path from_windows_path(const std::string& windows_path)
{
    // The drive is dropped without being checked: Z:\tmp\a becomes /tmp/a.
    std::string path = windows_path.substr(2);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::vector<std::string> crlf_lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        // A CR LF at the very end adds no empty line, while two in a row give one between them.
        at = end + 2;
    }
    return lines;
}

namespace {

bool logged_from(const std::string& line, size_t at, const std::string& text, size_t from)
{
    // Both must end together, so leftover bytes in the line are a mismatch.
    if (from == text.size()) return at == line.size();
    unsigned char lead = static_cast<unsigned char>(text[from]);
    if (lead < 0x80)
        return at < line.size() && line[at] == text[from] &&
               logged_from(line, at + 1, text, from + 1);
    size_t length = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    // The width in the log is unknown, so both are tried and the rest decides. For "あb" against 82
    // a0 62, one byte leaves a0 where "b" must stand and fails; two bytes match.
    for (size_t bytes : {1, 2})
        if (at + bytes <= line.size() && logged_from(line, at + bytes, text, from + length))
            return true;
    return false;
}

}  // namespace

bool logged_as(const std::string& line, const std::string& text)
{
    return logged_from(line, 0, text, 0);
}

std::vector<std::string> log_lines(const fs::path& log)
{
    std::vector<std::string> lines;
    std::istringstream in(read_text(log));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
