// launcher-stamp's output: standard output and standard error take UTF-8
// bytes, but for a Windows console, which takes UTF-16 through
// WriteConsoleW, so that any text shows as it is.
#pragma once

#include <optional>
#include <string>

// Whether standard output is a Windows console (never on Linux).
bool output_is_console();

// The width of the terminal that standard output shows, in columns; none
// when standard output is not a terminal or console.
std::optional<size_t> terminal_columns();

// One line of text on standard error.
void write_message(const std::string& line);

// One line on standard output, either as bytes, written as they are, or
// as text. False when it could not be written.
bool write_output_bytes(const std::string& line);
bool write_output_text(const std::string& line);
