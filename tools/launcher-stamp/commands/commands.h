// What launcher-stamp's commands do, without a word: each gives what it
// found or did, or the Refusal that stopped it. cli/ prints these; dll/
// hands them to installers; messages/ words them for both, so that an
// installer refuses and warns exactly as `launcher-stamp set` does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/signature_check.h"
#include "core/result.h"

// The command to store, as the user gave it: text (UTF-8), converted to the
// launcher's code page, or the exact bytes of a file.
struct CommandInput {
    std::string text;
    std::string file;                   // --command-file PATH, or ""
    std::optional<unsigned> code_page;  // --codepage N
};

struct StampOptions {
    CommandInput command;
    bool allow_unquoted = false;  // accept a program path with a blank, unquoted
    bool force = false;           // stamp a signed file, removing its signature
    std::string program;          // --program PATH: the program's own file, or ""
};

// An error, and the file that its message names first.
struct Refusal {
    std::string file;
    Error error;
};

// A warning, and the file that it is about.
struct Notice {
    std::string file;
    Warning warning;
};

template <typename T>
using Outcome = Result<T, Refusal>;

// The code page that stored bytes are read in, when known: the one given,
// else, on Windows, the machine's own.
std::optional<unsigned> reading_code_page(std::optional<unsigned> given);

// show: the stored command of FILE.
struct Shown {
    std::string command;  // its bytes
    bool is_signed = false;
};
Outcome<Shown> show_launcher(const std::string& file);

// set, new, and the checks that they make before they write: what was
// worth telling, in the order told.
struct Stamped {
    std::vector<Notice> notices;
};

// Gives FILE, or a copy of it at OUTPUT, a new stored command.
Outcome<Stamped> set_launcher(const std::string& file, const std::string& output,
                              const StampOptions& options);

// Writes a new launcher at OUT, made from the one that launcher-stamp
// carries. Replaces OUT only when it is a launcher.
Outcome<Stamped> new_launcher(const std::string& out, const StampOptions& options);

// What set would refuse and warn for a launcher named FILE, which need not
// exist yet; writes nothing. (An installer's folder page asks this.)
Outcome<Stamped> check_stamping(const std::string& file, const StampOptions& options);

// verify: what FILE is, when it is a genuine launcher.
struct Verified {
    std::string build, release;  // of the carried launcher that it is
    bool is_signed = false;
    std::string algorithm;  // of a signature's digest, which matches the file
    std::string command;    // its bytes
    // Where its area, after the NUL that ends the command, first holds a
    // byte other than the filler that stamping writes: a command written
    // by another tool (Code::area_not_stamped's facts).
    std::optional<Facts> left_by_another_tool;
    std::optional<Error> unchecked;  // why its signature cannot be checked here, if it cannot
};
Outcome<Verified> verify_launcher(const std::string& file);

// check: what set and new would refuse of FILE's command, and every
// warning that they would give, with those about PROGRAM's file.
struct Checked {
    std::optional<Error> refusal;
    std::vector<Warning> findings;
};
Outcome<Checked> check_launcher(const std::string& file, const std::string& program);
