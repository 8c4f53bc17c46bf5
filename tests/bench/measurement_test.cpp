// The benchmark ends a start only at the record of that start, and gives
// no figures from medians that cannot be true.
#include <gtest/gtest.h>

#include <cmath>

#include "measurement.h"

namespace {

std::string hex(const std::string& bytes)
{
    std::string out;
    char pair[3];
    for (char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", unsigned(static_cast<unsigned char>(byte)));
        out += pair;
    }
    return out;
}

// A record as the probe writes it.
std::string record_of(const std::string& line)
{
    return "program=C:\\Kestrelyn\\Kestrl32.exe\nflags=1\nshow=5\nline=" + hex(line) +
           "\nacp=1252\nversion=6.1.7601 2\n";
}

TEST(BenchRecord, IsThatOfTheStartWithItsToken)
{
    const std::string through =
        R"(C:\Kestrelyn\Kestrl32.exe /n:"Default settings" bench-7-through)";
    struct Case {
        std::string record, token;
        bool its_own;
    };
    for (const Case& c : {
             Case{record_of(through), "bench-7-through", true},
             Case{record_of("Kestrl32.exe bench-7-direct"), "bench-7-direct", true},
             Case{record_of(through), "bench-7-direct", false},
             Case{record_of(through), "bench-6-through", false},
             Case{record_of("Kestrl32.exe bench-17-direct"), "bench-7-direct", false},
             Case{record_of("Kestrl32.exe xbench-7-direct"), "bench-7-direct", false},
             Case{"line=" + hex("a.exe bench-0-direct") + "\n", "bench-0-direct", true},
             Case{"program=x\nflags=1\n", "bench-7-direct", false},
             Case{"line=" + hex("a.exe bench-0-direct").substr(1) + "\n", "bench-0-direct", false},
         }) {
        EXPECT_EQ(is_record_of(c.record, c.token), c.its_own) << c.record << " for " << c.token;
    }
}

TEST(BenchRecord, OnlyAFinishedRecordNamesItsProbe)
{
    struct Case {
        const char* name;
        std::optional<unsigned long> process_id;
    };
    for (const Case& c : {
             Case{"record-4242.txt", 4242},
             Case{"record-8.txt", 8},
             Case{"record-4242.txt.tmp", std::nullopt},
             Case{"record-.txt", std::nullopt},
             Case{"record-42a.txt", std::nullopt},
             Case{"done-4242.txt", std::nullopt},
         }) {
        EXPECT_EQ(record_process_id(c.name), c.process_id) << c.name;
    }
}

TEST(BenchMedians, ThatCannotBeTrueAreAFailedMeasurement)
{
    struct Case {
        Medians medians;  // seconds
        std::optional<std::string> reason;
    };
    for (const Case& c : {
             Case{{0.03251, 0.02894, 0.02176}, std::nullopt},
             Case{{0.02894, 0.02894, 0.02176}, std::nullopt},
             // A run of the old benchmark, which took other starts' records.
             Case{{0.02179, 0.02894, 0.04374},
                  "through the launcher (21.79 ms) is faster than direct (28.94 ms)"},
             Case{{NAN, 0.02894, 0.02176},
                  "through the launcher (nan ms) is faster than direct (28.94 ms)"},
             Case{{0.03, 0, 0.02}, "a start took no time (direct 0.00 ms, empty 20.00 ms)"},
             Case{{0.03, 0.02, 0}, "a start took no time (direct 20.00 ms, empty 0.00 ms)"},
         }) {
        EXPECT_EQ(impossible_figure(c.medians), c.reason) << c.medians.through_launcher;
    }
}

}  // namespace
