// What the start-up benchmark decides apart from timing the starts: which
// record of the probe's is a given start's own, and which medians cannot
// be a true measurement. Plain C++, so that it is tested natively.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The argument that marks one start: the probe records its command line,
// so the record of that start is the one whose line ends in it.
inline std::string start_token(int run, std::string_view kind)
{
    return "bench-" + std::to_string(run) + "-" + std::string(kind);
}

// Whether `name` is that of a finished record, "record-<process id>.txt",
// and not, say, one that the probe is still writing.
inline std::optional<unsigned long> record_process_id(std::string_view name)
{
    constexpr std::string_view head = "record-", tail = ".txt";
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) ||
        !name.ends_with(tail))
        return std::nullopt;
    std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (digits.size() > 9) return std::nullopt;
    unsigned long id = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        id = id * 10 + unsigned(digit - '0');
    }
    return id;
}

// Whether `record`, as the probe writes it, is that of the start whose
// command line ended in " TOKEN".
inline bool is_record_of(std::string_view record, std::string_view token)
{
    size_t at = record.starts_with("line=") ? 0 : record.find("\nline=");
    if (at == std::string_view::npos) return false;
    at = record.find('=', at) + 1;
    std::string_view hex = record.substr(at, record.find('\n', at) - at);
    if (hex.size() % 2 != 0) return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string line;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = nibble(hex[i]), low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        line += char(high * 16 + low);
    }
    return line.ends_with(" " + std::string(token));
}

// The medians of one run, in seconds.
struct Medians {
    double through_launcher, direct, empty;
};

// Why `medians` cannot be true, or none when they can: a start through the
// launcher is a direct start and then some, and every start takes time.
inline std::optional<std::string> impossible_figure(const Medians& medians)
{
    char reason[160];
    if (!(medians.direct > 0) || !(medians.empty > 0)) {
        std::snprintf(reason, sizeof reason, "a start took no time (direct %.2f ms, empty %.2f ms)",
                      medians.direct * 1000, medians.empty * 1000);
        return reason;
    }
    if (!(medians.through_launcher >= medians.direct)) {
        std::snprintf(reason, sizeof reason,
                      "through the launcher (%.2f ms) is faster than direct (%.2f ms)",
                      medians.through_launcher * 1000, medians.direct * 1000);
        return reason;
    }
    return std::nullopt;
}
