// Measures, under Wine or Windows, how long it takes from starting a
// program until the probe has recorded its start: through the launcher,
// and the probe started directly, in turns, in one run. Prints the
// medians and their ratio.
//
//   bench LAUNCHER PROBE RECORD_FOLDER RUNS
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

// Seconds from starting `program` with `line` until its record appears,
// or a negative value when it did not start.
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
    while (!take_records(folder)) {
        if (seconds_now() - begin > 60) return -1;
        Sleep(0);
    }
    double elapsed = seconds_now() - begin;
    WaitForSingleObject(started.hProcess, INFINITE);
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
    if (argc != 5 || std::atoi(argv[4]) < 1) {
        std::fprintf(stderr, "usage: bench LAUNCHER PROBE RECORD_FOLDER RUNS\n");
        return 2;
    }
    std::string launcher = argv[1], probe = argv[2], folder = argv[3];
    int runs = std::atoi(argv[4]);
    SetEnvironmentVariableA("PROBE_RECORDS", folder.c_str());
    take_records(folder);

    std::vector<double> through_launcher, direct;
    for (int i = 0; i < runs; ++i) {
        double via = time_one_start(launcher, "launcher.exe bench", folder);
        double alone = time_one_start(probe, "Kestrl32.exe bench", folder);
        if (via < 0 || alone < 0) {
            std::fprintf(stderr, "bench: run %d did not start\n", i);
            return 1;
        }
        through_launcher.push_back(via);
        direct.push_back(alone);
    }
    double via = median(through_launcher), alone = median(direct);
    std::printf("runs: %d each, in turns\n", runs);
    std::printf("through the launcher: median %.2f ms\n", via * 1000);
    std::printf("probe started directly: median %.2f ms\n", alone * 1000);
    std::printf("ratio: %.2f\n", via / alone);
    return 0;
}
