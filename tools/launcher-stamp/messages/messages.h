// Every word that launcher-stamp says, for the command line and the
// stamping DLL alike: the reason for each error code and warning code of
// core/result.h, and the escaping of whatever a message shows.
//
// A message is one line, "launcher-stamp: FILE: reason". Whatever it holds
// (a name, stored bytes, a system's words) passes through escaped_line()
// on the way out, so that no message can break the line or send a
// terminal an escape sequence: control bytes, bytes that are not UTF-8 and
// the C1 controls are written as \xNN.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "core/result.h"

// What the words depend on: the code page that stored bytes are read in,
// when it is known; else they are shown with every byte outside ASCII as
// \xNN.
struct Wording {
    std::optional<unsigned> code_page;
};

// The reason that a message gives for an error or a warning.
std::string reason_for(const Error& error, const Wording& wording);
std::string reason_for(const Warning& warning, const Wording& wording);

// Stored bytes as a message shows them: the text that they stand for in
// `code_page`, or, when it is not known or they stand for none, with
// every byte outside printable ASCII as \xNN.
std::string shown_bytes(std::string_view bytes, std::optional<unsigned> code_page);

// `line` with control bytes, bytes that are not UTF-8 and C1 controls as
// \xNN: what every message, and every line of text that launcher-stamp
// writes for people rather than scripts, goes through.
std::string escaped_line(std::string_view line);

// "launcher-stamp: FILE: REASON", escaped.
std::string refusal_line(std::string_view file, const Error& error, const Wording& wording);
// "launcher-stamp: FILE: warning: REASON", escaped.
std::string warning_line(std::string_view file, const Warning& warning, const Wording& wording);
// "launcher-stamp: FILE: TEXT", escaped, for the other lines about a file.
std::string file_line(std::string_view file, std::string_view text);

// The other lines that the commands give.
std::string note_signed_line(std::string_view file);  // show, of a signed launcher
// check: "set and new would refuse this command: REASON".
std::string would_refuse_line(std::string_view file, const Error& error, const Wording& wording);
// verify, when the code page asked for cannot show the command.
std::string command_not_shown_line(std::string_view file, const Error& error);

// verify's verdict, "FILE: genuine launcher, gcc build, unsigned; its
// command uses N of 1,050 bytes", not yet escaped: the caller adds what
// the command starts, and escapes the line.
std::string verdict(std::string_view file, const Verified& verified);
