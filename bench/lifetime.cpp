// Starts PROGRAM with the arguments given, as CreateProcess does, waits
// until it ends, and prints how long it lived and its exit status: with a
// launcher for PROGRAM, how long the launcher waits in WinExec.
//
//   lifetime PROGRAM [ARGUMENT...]
//
// With --winexec it calls WinExec(COMMAND, SW_SHOW) itself and prints how
// long that call took; with --winexec-user32, after loading user32.dll,
// which the launcher never loads.
//
//   lifetime --winexec|--winexec-user32 COMMAND
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: lifetime PROGRAM [ARGUMENT...]\n"
                     "       lifetime --winexec|--winexec-user32 COMMAND\n");
        return 2;
    }
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    auto milliseconds = [&] {
        return double(end.QuadPart - begin.QuadPart) * 1000 / double(frequency.QuadPart);
    };
    bool user32 = std::strcmp(argv[1], "--winexec-user32") == 0;
    if (user32 || std::strcmp(argv[1], "--winexec") == 0) {
        if (argc != 3) return 2;
        if (user32 && LoadLibraryA("user32.dll") == nullptr) return 1;
        QueryPerformanceCounter(&begin);
        UINT result = WinExec(argv[2], SW_SHOW);
        QueryPerformanceCounter(&end);
        std::printf("%.0f ms, WinExec gave %u\n", milliseconds(), result);
        return 0;
    }

    std::string line = "launcher.exe";
    for (int i = 2; i < argc; ++i) line += std::string(" ") + argv[i];
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    QueryPerformanceCounter(&begin);
    if (!CreateProcessA(argv[1], writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        std::fprintf(stderr, "lifetime: %s did not start (error %lu)\n", argv[1],
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    WaitForSingleObject(started.hProcess, INFINITE);
    QueryPerformanceCounter(&end);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    std::printf("%.0f ms, exit status %lu\n", milliseconds(), static_cast<unsigned long>(status));
    return 0;
}
