// Calls launcher-stamp.dll's exports, found by their undecorated names, as
// an installer calls them, once for each line of a list, and writes what
// each call gave.
//
//   dll-caller DLL LIST RESULTS
//
// LIST holds a line a call, its fields separated by tabs: the function
// (set, check or read); FILE and COMMAND, UTF-16LE in hex, or "-" for a
// null pointer; the code page; the size in characters of the command's
// buffer (read) and of the message's, or "-" for a null pointer; and
// "plant", to put a file of the user's (planted.txt's bytes, beside LIST)
// at FILE.launcher-nsh-PID.tmp, PID being this program's, or "-".
// RESULTS gets a line a call: the result; the message and the command,
// UTF-16LE in hex up to their NUL, or "unterminated"; the planted file's
// name, UTF-16LE in hex, or "-"; and "intact", or "overrun" when a
// character after the end of a buffer was written.
// Its own failures exit with 200 or more, with a message on standard error.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using SetOrCheck = int(__stdcall*)(const wchar_t*, const wchar_t*, unsigned, wchar_t*, unsigned);
using ReadCommand = int(__stdcall*)(const wchar_t*, unsigned, wchar_t*, unsigned, wchar_t*,
                                    unsigned);

template <typename Function>
Function exported(HMODULE dll, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

// What a buffer holds past its end, until the call is checked.
constexpr wchar_t untouched = 0xffff;
constexpr size_t guard = 16;

std::string read_all(const wchar_t* path)
{
    std::string text;
    if (FILE* file = _wfopen(path, L"rb")) {
        char part[4096];
        for (size_t got; (got = std::fread(part, 1, sizeof part, file)) > 0;)
            text.append(part, got);
        std::fclose(file);
    }
    return text;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::wstring from_hex(const std::string& hex)
{
    std::wstring units;
    for (size_t i = 0; i + 3 < hex.size(); i += 4) {
        unsigned low = unsigned(std::stoul(hex.substr(i, 2), nullptr, 16));
        unsigned high = unsigned(std::stoul(hex.substr(i + 2, 2), nullptr, 16));
        units += wchar_t(low | high << 8);
    }
    return units;
}

std::string to_hex(const wchar_t* units, size_t count)
{
    std::string hex;
    char byte[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", unsigned(units[i]) & 0xff);
        hex += byte;
        std::snprintf(byte, sizeof byte, "%02x", unsigned(units[i]) >> 8);
        hex += byte;
    }
    return hex;
}

// A buffer of `field` characters ("-": none), with untouched ones after it.
struct Buffer {
    bool null = true;
    unsigned chars = 0;
    std::vector<wchar_t> units;

    explicit Buffer(const std::string& field)
    {
        if (field == "-") return;
        null = false;
        chars = unsigned(std::stoul(field));
        units.assign(chars + guard, untouched);
    }
    wchar_t* data() { return null ? nullptr : units.data(); }
    std::string text() const
    {
        if (null) return "-";
        for (size_t i = 0; i < chars; ++i)
            if (units[i] == L'\0') return to_hex(units.data(), i);
        return "unterminated";
    }
    bool intact() const
    {
        for (size_t i = chars; i < units.size(); ++i)
            if (units[i] != untouched) return false;
        return true;
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: dll-caller DLL LIST RESULTS\n");
        return 200;
    }
    HMODULE dll = LoadLibraryW(argv[1]);
    if (dll == nullptr) {
        std::fprintf(stderr, "dll-caller: cannot load the DLL (error %lu)\n", GetLastError());
        return 201;
    }
    auto set = exported<SetOrCheck>(dll, "LauncherStampSet");
    auto check = exported<SetOrCheck>(dll, "LauncherStampCheck");
    auto read = exported<ReadCommand>(dll, "LauncherStampRead");
    if (set == nullptr || check == nullptr || read == nullptr ||
        GetProcAddress(dll, "LauncherStampMsi") == nullptr) {
        std::fprintf(stderr, "dll-caller: the DLL does not export every function by its name\n");
        return 202;
    }
    std::wstring list = argv[2];
    std::string planted =
        read_all((list.substr(0, list.find_last_of(L"\\/") + 1) + L"planted.txt").c_str());

    std::string results;
    for (const std::string& line : split(read_all(argv[2]), '\n')) {
        std::vector<std::string> field = split(line, '\t');
        if (field.size() != 7) continue;
        std::wstring file = from_hex(field[1]), command = from_hex(field[2]);
        const wchar_t* file_pointer = field[1] == "-" ? nullptr : file.c_str();
        const wchar_t* command_pointer = field[2] == "-" ? nullptr : command.c_str();
        unsigned code_page = unsigned(std::stoul(field[3]));
        Buffer read_buffer(field[4]), message(field[5]);
        std::wstring planted_name;
        if (field[6] == "plant") {
            planted_name =
                file + L".launcher-nsh-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
            if (FILE* out = _wfopen(planted_name.c_str(), L"wb")) {
                std::fwrite(planted.data(), 1, planted.size(), out);
                std::fclose(out);
            }
        }
        int result = -1;
        if (field[0] == "read")
            result = read(file_pointer, code_page, read_buffer.data(), read_buffer.chars,
                          message.data(), message.chars);
        else
            result = (field[0] == "check" ? check : set)(file_pointer, command_pointer, code_page,
                                                         message.data(), message.chars);
        results += std::to_string(result) + "\t" + message.text() + "\t" + read_buffer.text() +
                   "\t" +
                   (planted_name.empty() ? "-" : to_hex(planted_name.data(), planted_name.size())) +
                   "\t" + (message.intact() && read_buffer.intact() ? "intact" : "overrun") + "\n";
    }
    FILE* out = _wfopen(argv[3], L"wb");
    if (out == nullptr || std::fwrite(results.data(), 1, results.size(), out) != results.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "dll-caller: cannot write the results\n");
        return 203;
    }
    return 0;
}
