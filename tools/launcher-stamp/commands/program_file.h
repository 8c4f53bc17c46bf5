// The program that a launcher starts, read from its own file on the build
// machine (--program PATH): opened as a regular file with the platform's
// file steps (platform/files.h), read piece by piece (core/program_facts.h),
// its manifest's XML too (platform/manifest_xml.h).
#pragma once

#include <string>

#include "core/program_facts.h"
#include "core/result.h"

// The facts of the program file `path`, or why it cannot be read: the
// Files codes of opening and reading it, Code::program_not_regular, or
// program_became_shorter.
Result<ProgramFacts> read_program_file(const std::string& path);
