// Starts a launcher with an exact raw command line and a chosen show
// state, waits for it to end and exits with its exit status.
//
//   driver LAUNCHER SHOW HEX-LINE [COUNT]
//   driver LAUNCHER SHOW @LIST
//
// LAUNCHER is the application name given to CreateProcessA. SHOW is the
// wShowWindow to pass with STARTF_USESHOWWINDOW, or "none" to pass no show
// state. HEX-LINE is the command line's bytes as hex ("-" for an empty
// line), since a line handed to a program through its arguments would be
// re-quoted and converted on the way. With COUNT, that many launchers are
// started at once, the i-th (from 0) with " i" appended to its line, and
// the driver prints each one's exit status, a line each. With @LIST, a
// file of lines "RECORD-FOLDER<tab>HEX-LINE", it starts one launcher after
// the other, each with PROBE_RECORDS set to its folder, and prints each
// one's exit status, a line each: many starts for one start of Wine.
//
// The driver's own failures exit with 200 or more, with a message on
// standard error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static int fail(const char* what)
{
    std::fprintf(stderr, "driver: %s (error %lu)\n", what,
                 static_cast<unsigned long>(GetLastError()));
    return 200;
}

static bool unhex(const char* text, std::string& bytes)
{
    if (std::strcmp(text, "-") == 0) return true;
    size_t length = std::strlen(text);
    if (length % 2 != 0) return false;
    for (size_t i = 0; i < length; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        unsigned long value = std::strtoul(pair, &end, 16);
        if (*end != '\0' || value == 0) return false;
        bytes += static_cast<char>(value);
    }
    return true;
}

static bool start_and_wait(const char* launcher, const std::string& line, STARTUPINFOA& startup,
                           DWORD& status)
{
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(launcher, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return false;
    CloseHandle(started.hThread);
    bool ended = WaitForSingleObject(started.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    return ended;
}

static int run_list(const char* launcher, const char* list, STARTUPINFOA& startup)
{
    std::FILE* file = std::fopen(list, "rb");
    if (file == nullptr) return fail("cannot open the list");
    char entry[8192];
    while (std::fgets(entry, sizeof entry, file) != nullptr) {
        std::string text = entry;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t tab = text.find('\t');
        std::string line;
        if (tab == std::string::npos || !unhex(text.c_str() + tab + 1, line)) {
            std::fprintf(stderr, "driver: not RECORD-FOLDER<tab>HEX-LINE: %s\n", text.c_str());
            return 201;
        }
        SetEnvironmentVariableA("PROBE_RECORDS", text.substr(0, tab).c_str());
        DWORD status = 0;
        if (!start_and_wait(launcher, line, startup, status))
            return fail("cannot start the launcher");
        std::printf("%lu\n", static_cast<unsigned long>(status));
    }
    std::fclose(file);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: driver LAUNCHER SHOW|none HEX-LINE [COUNT] | @LIST\n");
        return 201;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (std::strcmp(argv[2], "none") != 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(std::atoi(argv[2]));
    }
    if (argv[3][0] == '@') return run_list(argv[1], argv[3] + 1, startup);

    std::string line;
    if (!unhex(argv[3], line)) {
        std::fprintf(stderr, "driver: not a command line in hex: %s\n", argv[3]);
        return 201;
    }
    int count = argc == 5 ? std::atoi(argv[4]) : 1;
    if (count < 1 || count > MAXIMUM_WAIT_OBJECTS) {
        std::fprintf(stderr, "driver: count must be 1 to %d\n", MAXIMUM_WAIT_OBJECTS);
        return 201;
    }

    std::vector<HANDLE> launchers;
    for (int i = 0; i < count; ++i) {
        std::string own_line = count > 1 ? line + " " + std::to_string(i) : line;
        std::vector<char> writable(own_line.begin(), own_line.end());
        writable.push_back('\0');
        PROCESS_INFORMATION started{};
        if (!CreateProcessA(argv[1], writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started))
            return fail("cannot start the launcher");
        CloseHandle(started.hThread);
        launchers.push_back(started.hProcess);
    }
    if (WaitForMultipleObjects(DWORD(count), launchers.data(), TRUE, INFINITE) == WAIT_FAILED)
        return fail("cannot wait for the launcher");

    DWORD status = 0;
    for (HANDLE launcher : launchers) {
        if (!GetExitCodeProcess(launcher, &status)) return fail("no exit status");
        if (count > 1) std::printf("%lu\n", static_cast<unsigned long>(status));
    }
    return count > 1 ? 0 : int(status);
}
