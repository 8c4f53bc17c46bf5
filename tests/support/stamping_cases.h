// The one table of stamping cases that every stamper runs, so that they
// cannot drift apart: `launcher-stamp set` on Linux (tests/stamp),
// launcher-stamp.dll called directly, Launcher.nsh through its harness and
// the DLL's Windows Installer action (tests/wine), and the Inno Setup
// include. Each case gives the command, the machine's code page and what
// FILE is before, and what must come of it: the command's bytes as stored,
// or the refusal, with FILE as it was.
//
// The expected file is worked out here, from the launcher as built and the
// command area's layout (independent_pe.h), not by launcher-stamp.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "independent_pe.h"
#include "pe_edits.h"

namespace stamping {

using independent::Bytes;

// What FILE is before the stamper runs. Each but `launcher` needs the
// runner to make it so.
enum class Before {
    launcher,         // the launcher as built
    release_1_0_0,    // the gcc launcher of release 1.0.0, whose area is in .command
    read_only,        // the launcher, read-only (Windows' attribute; under Wine, no
                      // write permission): refused on Windows alone, since launcher-stamp
                      // on Linux replaces a file that its owner may not write, as mv does
    signed_launcher,  // the launcher with a certificate table: signed_launcher()
    not_launcher,     // 200 bytes of 'x'
    // The launcher, and a file of the user's (planted_content) at the name that
    // Launcher.nsh once wrote through, FILE.launcher-nsh-PID.tmp, PID being the
    // stamping process's: only a runner that knows that PID before it stamps
    // can make it.
    old_nsis_temporary,
    // The launcher, and a file of the user's at a name of launcher-stamp's own
    // pattern, stamp_temporary_name().
    stamp_temporary,
};

struct Case {
    const char* name;
    unsigned code_page;   // the machine's ANSI code page: 1252 or 932
    std::string command;  // UTF-8
    Before before = Before::launcher;
    std::string stored{};                 // accepted: the command's bytes, as stored
    std::string reason{};                 // refused: what follows "FILE: "; "" when accepted
    std::vector<std::string> warnings{};  // accepted: what follows "FILE: warning: ", in order
};

inline const std::string planted_content = "a file of the user's\r\n";

inline std::string stamp_temporary_name(const std::string& file)
{
    return file + ".launcher-stamp-000000000000.tmp";
}

inline std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

inline const std::string app = R"("C:\Program Files\App\app.exe")";

inline const std::vector<Case> cases = {
    {"WesternEuropean", 1252, R"("C:\Programme\Übersicht\ü.exe" --Einstellung "Grüße")",
     Before::launcher,
     "\"C:\\Programme\\\xdc"
     "bersicht\\\xfc.exe\" --Einstellung \"Gr\xfc\xdf"
     "e\""},
    // 表 is 0x95 0x5c: its trail byte is a backslash.
    {"TrailByteBackslash", 932, R"("C:\Users\Public\日本語\表示\app.exe" -x)", Before::launcher,
     "\"C:\\Users\\Public\\\x93\xfa\x96\x7b\x8c\xea\\\x95\x5c\x8e\xa6\\app.exe\" -x"},
    {"OmegaIn1252", 1252, R"("C:\Ωmega\app.exe")", Before::launcher, "",
     "the command holds 'Ω' (U+03A9), which code page 1252 cannot hold"},
    // No look-alike: ¥ is not stored as a backslash.
    {"YenIn932", 932, R"("C:\¥\app.exe")", Before::launcher, "",
     "the command holds '¥' (U+00A5), which code page 932 cannot hold"},
    {"BeyondTheBmp", 1252, R"("C:\𝄞\app.exe")", Before::launcher, "",
     "the command holds '𝄞' (U+1D11E), which code page 1252 cannot hold"},
    // WinExec would start C:\Program.exe.
    {"UnquotedBlank", 1252, R"(C:\Program Files\App\app.exe --x)", Before::launcher, "",
     R"(the program path "C:\Program Files\App\app.exe" holds a blank but is not quoted, so )"
     "Windows may start the program named by its first word instead; put the path in double "
     "quotes, or pass --allow-unquoted"},
    {"QuoteNeverClosed", 1252, R"("C:\Program Files\App\app.exe --x)", Before::launcher, "",
     R"(the program path "C:\Program Files\App\app.exe --x" opens a quote that is never closed, )"
     "so Windows takes the whole line, the launcher's arguments too, for the program's path and "
     "starts nothing; put the closing quote after the program's path"},
    // Windows' code page 1252 has a byte, 0x81, for this C1 control.
    {"C1Control", 1252, "\"C:\\Program Files\\App\\\u0081.exe\"", Before::launcher, "",
     "the command holds U+0081, a control character, which launcher-stamp stores in no code "
     "page"},
    // 1,050 bytes in 527 characters, within an NSIS string.
    {"Longest", 932, "C:\\" + repeated("あ", 521) + "x.exe", Before::launcher,
     "C:\\" + repeated("\x82\xa0", 521) + "x.exe"},
    {"OneByteTooLong", 932, "C:\\" + repeated("あ", 522) + ".exe", Before::launcher, "",
     "the command is 1051 bytes long, more than the limit of 1050 bytes; shorten it"},
    {"Release100Layout", 1252, app + " -q", Before::release_1_0_0, app + " -q"},
    {"ReadOnly", 1252, app + " -q", Before::read_only, "",
     "is read-only, so it is not replaced; clear its read-only attribute first"},
    {"Signed", 1252, app + " -q", Before::signed_launcher, "",
     "signed with an Authenticode certificate, which stamping would invalidate; stamp the "
     "unsigned launcher first, then sign it (or pass --force to remove the signature)"},
    {"NotALauncher", 1252, app + " -q", Before::not_launcher, "",
     "not a Windows executable (no MZ signature); give a launcher.exe as built, or rebuild it"},
    {"OldNsisTemporary", 1252, app + " -q", Before::old_nsis_temporary, app + " -q"},
    {"StampTemporary", 1252, app + " -q", Before::stamp_temporary, app + " -q"},
    {"Backquote", 1252, app + " --title `Tool`", Before::launcher, app + " --title `Tool`"},
    {"Warned",
     1252,
     app + R"( --out "C:\Out\")",
     Before::launcher,
     app + R"( --out "C:\Out\")",
     "",
     {R"(the argument "C:\Out\" has a backslash just before its closing quote, which the )"
      "started program's argument parser reads as a quote mark, so the argument runs on into "
      R"(the ones after it; write "C:\Out" or "C:\Out\\")"}},
    // Two warnings, the first quoting characters of two bytes each in code
    // page 932: a stamper that split the lines at a count of those bytes
    // would cut them in the wrong place.
    {"WarnedTwiceIn932",
     932,
     R"("C:\出力\app.bat" --out "C:\出力\")",
     Before::launcher,
     "\"C:\\\x8f\x6f\x97\xcd\\app.bat\" --out \"C:\\\x8f\x6f\x97\xcd\\\"",
     "",
     {R"(the program "C:\出力\app.bat" is a batch file, which Windows runs with cmd.exe: cmd.exe )"
      "reads the whole line again, the launcher's arguments too, so an argument that holds &, |, "
      "<, >, ^ or %, such as a file named a&calc.txt passed by a file association, runs as a "
      "command; start the program that the batch file starts, directly",
      R"(the argument "C:\出力\" has a backslash just before its closing quote, which the started )"
      "program's argument parser reads as a quote mark, so the argument runs on into the ones "
      R"(after it; write "C:\出力" or "C:\出力\\")"}},
    {"Empty",
     1252,
     "",
     Before::launcher,
     "",
     "",
     {"the command is empty, so the line that the launcher starts begins with the blank that it "
      "puts before its own arguments, and Windows starts nothing from such a line: the launcher "
      "exits 1; give it the command of a program to start"}},
};

inline bool accepted(const Case& c)
{
    return c.reason.empty();
}

// The cases but those that start from what a runner cannot make.
inline std::vector<Case> cases_but(std::initializer_list<Before> left_out)
{
    std::vector<Case> kept;
    for (const Case& c : cases)
        if (std::find(left_out.begin(), left_out.end(), c.before) == left_out.end())
            kept.push_back(c);
    return kept;
}

// `built` with a certificate table of 8 bytes at its end, which makes it
// signed to launcher-stamp (a signature that no one could verify, which
// does not matter to a refusal).
inline Bytes signed_launcher(Bytes built)
{
    pe_edits::add_certificate_table(built);
    return built;
}

// `launcher` with its command area holding `stored` and its PE checksum
// made anew.
inline Bytes stamped(Bytes launcher, const std::string& stored)
{
    pe_edits::put_area(launcher, independent::area_holding(stored));
    pe_edits::put_checksum(launcher);
    return launcher;
}

}  // namespace stamping
