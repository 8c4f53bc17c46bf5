// Holds a file open, as another program that uses it would, while it runs
// a program.
//
//   holder FILE PROGRAM [ARGUMENT...]
//
// Opens FILE for reading, sharing reading alone (neither writing nor
// deleting nor renaming over it), runs PROGRAM with the ARGUMENTs, each
// quoted, waits for it and exits with its exit status. Its own failures
// exit with 200 or more, with a message on standard error.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: holder FILE PROGRAM [ARGUMENT...]\n");
        return 200;
    }
    HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "holder: cannot open the file (error %lu)\n", GetLastError());
        return 201;
    }
    std::wstring line;
    for (int i = 2; i < argc; ++i) line += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "holder: cannot start the program (error %lu)\n", GetLastError());
        return 202;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 203;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(held);
    return int(status);
}
