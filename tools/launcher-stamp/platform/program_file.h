// The program that a launcher starts, read from its own file on the build
// machine (--program PATH): opened as a regular file, then read piece by
// piece (core/program_facts.h), its manifest's XML too
// (platform/manifest_xml.h). program_file_posix.cpp and
// program_file_windows.cpp.
#pragma once

#include <string>

#include "core/program_facts.h"
#include "core/result.h"

// The facts of the program file `path`, or why it cannot be read:
// Code::program_cannot_open, program_not_regular, program_cannot_read or
// program_became_shorter.
Result<ProgramFacts> read_program_file(const std::string& path);
