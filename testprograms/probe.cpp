// A stand-in for the program that a launcher starts. It writes what it was
// given into a record file and ends:
//
//   program=<its own path>
//   flags=<STARTUPINFO dwFlags, hex>
//   show=<STARTUPINFO wShowWindow>
//   line=<GetCommandLineA(), byte for byte, as hex>
//   acp=<the ANSI code page it ran with>
//   version=<major>.<minor>.<build> <platform>, as RtlGetVersion says:
//           the Windows version that the program ran under
//
// Records go to the folder that PROBE_RECORDS names, else beside the
// probe, as record-<process id>.txt. Each is written under a temporary name
// and then renamed, so a record that can be seen is whole.
//
// With PROBE_HOLD set to a file's path, the probe waits after recording
// until that file exists and then writes done-<process id>.txt: a test can
// see that a launcher ended while its program ran on.
#include <windows.h>

#include <cstdio>
#include <string>

static std::string hex(const char* bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto at = reinterpret_cast<const unsigned char*>(bytes); *at; ++at) {
        out += digits[*at >> 4];
        out += digits[*at & 15];
    }
    return out;
}

static std::string environment(const char* name)
{
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// RtlGetVersion, unlike GetVersionEx, tells the version as it is, not as
// an unmanifested program is told it.
static std::string windows_version()
{
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto get = reinterpret_cast<RtlGetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (get == nullptr || get(&version) != 0) return "unknown";
    return std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
           "." + std::to_string(version.dwBuildNumber & 0xffff) + " " +
           std::to_string(version.dwPlatformId);
}

static bool write_whole_file(const std::string& path, const std::string& content)
{
    std::string temporary = path + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr) &&
              written == content.size();
    ok = CloseHandle(file) && ok;
    return ok && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char own_path[MAX_PATH];
    DWORD own_length = GetModuleFileNameA(nullptr, own_path, sizeof own_path);
    if (own_length == 0 || own_length >= sizeof own_path) return 3;

    std::string folder = environment("PROBE_RECORDS");
    if (folder.empty()) {
        folder.assign(own_path, own_length);
        folder.erase(folder.find_last_of('\\'));
    }
    std::string id = std::to_string(GetCurrentProcessId());

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    char flags[16];
    std::snprintf(flags, sizeof flags, "%lx", static_cast<unsigned long>(startup.dwFlags));

    std::string record =
        "program=" + std::string(own_path, own_length) + "\n" + "flags=" + flags + "\n" +
        "show=" + std::to_string(startup.wShowWindow) + "\n" + "line=" + hex(GetCommandLineA()) +
        "\n" + "acp=" + std::to_string(GetACP()) + "\n" + "version=" + windows_version() + "\n";
    if (!write_whole_file(folder + "\\record-" + id + ".txt", record)) return 2;

    std::string hold = environment("PROBE_HOLD");
    if (!hold.empty()) {
        while (GetFileAttributesA(hold.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
        if (!write_whole_file(folder + "\\done-" + id + ".txt", "done\n")) return 2;
    }
    return 0;
}
