// Measures, under Wine or Windows, what a start through the launcher
// costs, in turns, in one run:
//  - through the launcher: from starting it until the probe has recorded
//    the start of the program that the launcher started;
//  - direct: from starting the probe until it has recorded its start;
//  - empty: from starting a program that does nothing but ExitProcess(0)
//    until it has ended, the least that starting any program costs.
// Prints the three medians, through / direct, and the launcher's own cost
// (through - direct) over the empty program's: 1.0 would mean that the
// launcher costs no more than the emptiest program could.
//
//   bench LAUNCHER PROBE EMPTY RECORD_FOLDER RUNS
//
// The probe writes its records to RECORD_FOLDER (PROBE_RECORDS); the
// bench takes a record's appearance for the end of a start and removes it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double seconds_now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Removes the finished records in `folder`; true if there were any.
bool take_records(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\record-*.txt").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do DeleteFileA((folder + "\\" + found.cFileName).c_str());
    while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

// Seconds from starting `program` with `line` until its record appears
// (or, with no record folder, until it has ended), or a negative value
// when it did not start.
double time_one_start(const std::string& program, const std::string& line,
                      const std::string& folder)
{
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    double begin = seconds_now();
    if (!CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started))
        return -1;
    double elapsed;
    if (folder.empty()) {
        WaitForSingleObject(started.hProcess, INFINITE);
        elapsed = seconds_now() - begin;
    } else {
        while (!take_records(folder)) {
            if (seconds_now() - begin > 60) return -1;
            Sleep(0);
        }
        elapsed = seconds_now() - begin;
        WaitForSingleObject(started.hProcess, INFINITE);
    }
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6 || std::atoi(argv[5]) < 1) {
        std::fprintf(stderr, "usage: bench LAUNCHER PROBE EMPTY RECORD_FOLDER RUNS\n");
        return 2;
    }
    std::string launcher = argv[1], probe = argv[2], empty = argv[3], folder = argv[4];
    int runs = std::atoi(argv[5]);
    SetEnvironmentVariableA("PROBE_RECORDS", folder.c_str());
    take_records(folder);

    std::vector<double> through_launcher, direct, nothing;
    for (int i = 0; i < runs; ++i) {
        double via = time_one_start(launcher, "launcher.exe bench", folder);
        double alone = time_one_start(probe, "Kestrl32.exe bench", folder);
        double least = time_one_start(empty, "empty.exe bench", "");
        if (via < 0 || alone < 0 || least < 0) {
            std::fprintf(stderr, "bench: run %d did not start\n", i);
            return 1;
        }
        through_launcher.push_back(via);
        direct.push_back(alone);
        nothing.push_back(least);
    }
    double via = median(through_launcher), alone = median(direct), least = median(nothing);
    std::printf("runs: %d of each, in turns\n", runs);
    std::printf("through the launcher:       median %7.2f ms\n", via * 1000);
    std::printf("probe started directly:    median %7.2f ms\n", alone * 1000);
    std::printf("empty program, to its end: median %7.2f ms\n", least * 1000);
    std::printf("through / direct: %.2f\n", via / alone);
    std::printf(
        "overhead / empty: %.2f  (the launcher's own cost, %.2f ms, over the empty "
        "program's start)\n",
        (via - alone) / least, (via - alone) * 1000);
    return 0;
}
