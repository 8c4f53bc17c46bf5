// launcher-stamp's five commands on the command line, each returning the
// exit status: 0 done, 1 refused, with one line on standard error that says
// why, in the form "launcher-stamp: FILE: reason". Warnings take the same
// form, with "warning: " before the reason, and leave the status 0.
#pragma once

#include <optional>
#include <string>

#include "commands/commands.h"

// Prints the stored command of FILE: its bytes or, with a code page, the
// text they stand for.
int show_command(const std::string& file, std::optional<unsigned> code_page);

// Gives FILE, or a copy of it at OUTPUT, a new stored command.
int set_command(const std::string& file, const std::string& output, const StampOptions& options);

// Writes a new launcher at OUT, made from the one that launcher-stamp
// carries, with the given command. Replaces OUT only when it is a launcher.
int new_command(const std::string& out, const StampOptions& options);

// Checks that FILE is a genuine launcher and prints what it is; 3 when it
// is one but for its signature, which cannot be checked here.
int verify_command(const std::string& file, std::optional<unsigned> code_page);

// Prints every warning that new and set would give for the command of
// FILE, and for the program file PROGRAM when it is not "", and what they
// would refuse; 0 when there is nothing to report, 1 when there is. Never
// writes.
int check_command_of(const std::string& file, const std::string& program,
                     std::optional<unsigned> code_page);
