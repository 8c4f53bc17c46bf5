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
// The probe writes its records to RECORD_FOLDER (PROBE_RECORDS). Each start
// passes a token of its own as its argument, which the probe records with
// its command line: a start ends when the record holding its token appears,
// never at a record of another start. The bench then waits for the probe
// to end, so that no start overlaps the next. Medians that cannot be true
// (through the launcher faster than direct) are a failed measurement: the
// bench says so and exits 1, printing no figures.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measurement.h"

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

// The content of a record, at most 64 KiB of it; none when it cannot be
// read.
std::optional<std::string> read_record(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string content(64 * 1024, '\0');
    DWORD read = 0;
    bool ok = ReadFile(file, content.data(), DWORD(content.size()), &read, nullptr) != 0;
    CloseHandle(file);
    if (!ok) return std::nullopt;
    content.resize(read);
    return content;
}

// Looks through the finished records in `folder` for the one of the start
// marked `token` (any, when empty) and removes them: the process id of its
// probe when it is there. Records of other starts count in `stale`.
std::optional<unsigned long> take_record(const std::string& folder, const std::string& token,
                                         int& stale)
{
    std::optional<unsigned long> found;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\record-*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        std::optional<unsigned long> probe = record_process_id(entry.cFileName);
        if (!probe) continue;
        std::string path = folder + "\\" + entry.cFileName;
        std::optional<std::string> record = read_record(path);
        if (!record) continue;
        if (!token.empty() && is_record_of(*record, token)) {
            found = probe;
        } else {
            ++stale;
        }
        DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

struct Started {
    HANDLE process = nullptr, thread = nullptr;
    double begin = 0;
};

bool start(const std::string& program, const std::string& line, Started& started)
{
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    started.begin = seconds_now();
    if (!CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
        return false;
    started.process = info.hProcess;
    started.thread = info.hThread;
    return true;
}

void wait_for_end(Started& started)
{
    WaitForSingleObject(started.process, INFINITE);
    CloseHandle(started.process);
    CloseHandle(started.thread);
}

// Seconds from starting `program` with `line` and then `token` until the
// probe's record of that very start appears, or a negative value when it
// did not start or no record came within a minute. Waits for the probe and
// for `program` to end before it returns.
double time_probe_start(const std::string& program, const std::string& line,
                        const std::string& token, const std::string& folder, int& stale)
{
    Started started;
    if (!start(program, line + " " + token, started)) return -1;
    std::optional<unsigned long> probe;
    double elapsed = -1;
    while (seconds_now() - started.begin < 60) {
        probe = take_record(folder, token, stale);
        if (probe) {
            elapsed = seconds_now() - started.begin;
            break;
        }
        Sleep(0);
    }
    if (probe) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(*probe));
        if (process != nullptr) {
            WaitForSingleObject(process, 60000);
            CloseHandle(process);
        }
    }
    wait_for_end(started);
    return elapsed;
}

// Seconds from starting `program` until it has ended, or a negative value
// when it did not start.
double time_start_to_end(const std::string& program, const std::string& line)
{
    Started started;
    if (!start(program, line, started)) return -1;
    WaitForSingleObject(started.process, INFINITE);
    double elapsed = seconds_now() - started.begin;
    wait_for_end(started);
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
    int stale = 0;
    take_record(folder, "", stale);
    stale = 0;

    std::vector<double> through_launcher, direct, nothing;
    for (int i = 0; i < runs; ++i) {
        double via =
            time_probe_start(launcher, "launcher.exe", start_token(i, "through"), folder, stale);
        double alone =
            time_probe_start(probe, "Kestrl32.exe", start_token(i, "direct"), folder, stale);
        double least = time_start_to_end(empty, "empty.exe bench");
        if (via < 0 || alone < 0 || least < 0) {
            std::fprintf(stderr, "bench: run %d did not start\n", i);
            return 1;
        }
        through_launcher.push_back(via);
        direct.push_back(alone);
        nothing.push_back(least);
    }
    if (stale > 0)
        std::fprintf(stderr, "bench: warning: %d records of no start of this run, ignored\n",
                     stale);
    double via = median(through_launcher), alone = median(direct), least = median(nothing);
    if (std::optional<std::string> reason = impossible_figure({via, alone, least})) {
        std::fprintf(stderr, "bench: failed measurement: %s; no figures are given\n",
                     reason->c_str());
        return 1;
    }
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
