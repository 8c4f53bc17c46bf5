// Commands that a launcher would start wrongly, or not at all, and the
// file names that Windows takes for an installer's, each with every warning
// that launcher-stamp must give about it, in order, or none: on Linux and
// on Windows alike. tests/stamp runs them through launcher-stamp set and
// check, tests/wine through launcher-stamp.exe check.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One warning: its text after "warning: ", from its start, or a part of it
// anywhere in the line.
struct ExpectedWarning {
    ExpectedWarning(std::string start) : text(std::move(start)) {}
    ExpectedWarning(const char* start) : text(start) {}

    std::string text;
    bool anywhere = false;
};

inline ExpectedWarning holding(std::string part)
{
    ExpectedWarning warning(std::move(part));
    warning.anywhere = true;
    return warning;
}

// Whether `line` is `warning` about the file that `prefix` names:
// "launcher-stamp: FILE: warning: ".
inline bool is_warning(const std::string& line, const std::string& prefix,
                       const ExpectedWarning& warning)
{
    if (line.rfind(prefix, 0) != 0) return false;
    return warning.anywhere ? line.find(warning.text, prefix.size()) != std::string::npos
                            : line.compare(prefix.size(), warning.text.size(), warning.text) == 0;
}

struct CommandWarningCase {
    const char* name;
    std::string command;                    // its exact bytes
    std::vector<ExpectedWarning> warnings;  // in the order given
    std::string launcher_name = "app.exe";  // may name a folder, too
};

namespace command_warning_cases {

inline const std::string not_full_path = "the program \"";
inline const std::string control_byte = "the command holds the control byte";
inline const std::string installer = "the file name holds \"";
inline const std::string cmd_rereads =
    "cmd.exe reads the whole line again, the launcher's arguments too";
inline const std::string cannot_start = ", which WinExec cannot start";

inline const std::vector<CommandWarningCase> all = {
    // Nothing to warn about.
    {"QuotedFullPath", R"("C:\Program Files\App\app.exe" -q)", {}},
    {"QuotedFolderArgument", R"("C:\Program Files\App\app.exe" --dir "C:\Data")", {}},
    {"UncPath", R"(\\server\share\app.exe -q)", {}},
    {"ExtendedPath", R"("\\?\C:\App\app.exe")", {}},
    {"ForwardSlashes", "C:/Tools/app.exe", {}},
    {"SysWow64", R"(C:\Windows\SysWOW64\notepad.exe)", {}},
    {"ComProgram", R"(C:\Tools\edit.com a.txt)", {}},
    {"BatchNamedAsAnArgument", R"(C:\a.exe x.bat)", {}},
    {"ProgramNamedAsAnArgument", R"("C:\My Dir\app.exe" x.exe)", {}},
    {"QuoteMarksInsideAnArgument", R"(C:\App\app.exe --title "say \"hi\" now")", {}},
    {"DoubledBackslashBeforeAQuote", R"(C:\App\app.exe --out "C:\Out\\")", {}},
    {"PercentSignsThatNameNothing", R"(C:\App\app.exe 100% 50%)", {}},
    {"CmdWithoutACommand", R"(C:\Windows\SysWOW64\cmd.exe)", {}},
    {"BlankAndTildeAreNoControlBytes", "C:\\a.exe ~ ", {}},

    // The program is searched for.
    {"NameAlone",
     "notepad.exe a.txt",
     {not_full_path + "notepad.exe\" is not named by a full path"}},
    {"RelativePath", R"(.\bin\app.exe)", {not_full_path + R"(.\bin)"}},
    {"DriveRelative", R"(C:app.exe)", {not_full_path + "C:app.exe"}},
    {"RootRelative", R"("\App\app.exe")", {not_full_path + R"(\App)"}},
    {"ServerWithoutAShare",
     R"(\\app.exe)",
     {R"(the program "\\app.exe" is not named by a full path)"}},
    {"AppPathsAreNotConsulted",
     "winword.exe report.docx",
     {holding("; and WinExec does not consult App Paths, so a program registered there alone is "
              "not found; write the program's full path")}},

    // Control bytes.
    {"PastedCarriageReturn",
     "C:\\app.exe -q\r",
     {control_byte + " 0x0d (a carriage return) at offset 13"}},
    {"TabAndDelete", "C:\\app.exe\t\x7f", {control_byte + " 0x09 (a tab) at offset 10"}},
    {"LastControlByteBeforeTheBlank", "C:\\a.exe \x1f", {control_byte + " 0x1f at offset 9"}},
    {"DeleteAlone", "C:\\a.exe \x7f", {control_byte + " 0x7f (a delete) at offset 9"}},

    // System32, which 64-bit Windows redirects for a 32-bit launcher.
    {"System32",
     R"(C:\Windows\System32\OpenSSH\ssh.exe host)",
     {R"(the program "C:\Windows\System32\OpenSSH\ssh.exe" is under System32, )"
      R"(which 64-bit Windows redirects to SysWOW64)"}},
    {"System32OfWinntInLowerCase",
     "d:/winnt/system32/wsl.exe",
     {holding(R"(write "d:/winnt/Sysnative/wsl.exe": Sysnative is the name through )")}},
    {"System32WithLongPathPrefix",
     R"("\\?\C:\WINDOWS\SYSTEM32\bash.exe")",
     {holding(R"(write "\\?\C:\WINDOWS\Sysnative\bash.exe")")}},

    // cmd.exe reads the line again.
    {"BatchFile",
     R"(C:\Scripts\Run.CMD a)",
     {R"(the program "C:\Scripts\Run.CMD" is a batch file, which Windows runs with cmd.exe: )" +
      cmd_rereads}},
    {"CmdSlashC",
     R"(C:\Windows\SysWOW64\cmd.exe /c C:\Tools\tool.exe)",
     {"the command has cmd.exe run a command (/c): " + cmd_rereads}},
    {"CmdByNameSlashK",
     "cmd /K dir",
     {R"(the program "cmd" is not named by a full path)",
      "the command has cmd.exe run a command (/K)"}},

    // Environment variables, which WinExec does not expand.
    {"VariableInTheProgramPath",
     R"("%ProgramFiles%\App\app.exe" -q)",
     {R"(the program "%ProgramFiles%\App\app.exe" is not named by a full path)",
      "the command holds %ProgramFiles%, which WinExec does not expand"}},
    {"VariableInAnArgument",
     R"(C:\App\app.exe --in %TEMP%\in.txt)",
     {"the command holds %TEMP%, which WinExec does not expand"}},
    {"VariableThatCmdExpands",
     R"(C:\Windows\SysWOW64\cmd.exe /c echo %PATH%)",
     {"the command has cmd.exe run a command (/c)"}},

    // A backslash before a closing quote.
    {"BackslashBeforeClosingQuote",
     R"(C:\App\app.exe --out "C:\Out\")",
     {R"(the argument "C:\Out\" has a backslash just before its closing quote)"}},
    {"BackslashQuoteClosedLater",
     R"(C:\App\app.exe /out:"C:\Out\" /in:"C:\In")",
     {holding(R"(; write "C:\Out" or "C:\Out\\")")}},

    // Programs that WinExec cannot start.
    {"TextFile",
     R"(C:\Docs\readme.txt)",
     {R"(the program "C:\Docs\readme.txt" ends in .txt)" + cannot_start}},
    {"Shortcut",
     R"("C:\Users\Public\Desktop\App.LNK" x)",
     {holding("ends in .lnk" + cannot_start)}},
    {"Script", R"(C:\Tools\build.py --all)", {holding("ends in .py" + cannot_start)}},
    {"SnapInUnderSystem32",
     R"(C:\Windows\System32\compmgmt.msc)",
     {holding("is under System32"), holding("ends in .msc" + cannot_start)}},
    {"QuotedBackup",
     R"("C:\Program Files\app.exe.bak" --x)",
     {holding("ends in .bak" + cannot_start)}},

    // An empty command starts nothing.
    {"Empty",
     "",
     {"the command is empty, so the line that the launcher starts begins with the blank that it "
      "puts before its own arguments, and Windows starts nothing"}},
    {"BlanksAlone", "   ", {"the command is empty, so the line"}},
    {"LeadingBlank",
     R"( C:\App\app.exe)",
     {"the command begins with a blank, so the line that the launcher starts does too"}},

    // The launcher's own name.
    {"SetupInTheName", R"(C:\app.exe)", {installer + "setup\""}, "MySetup.exe"},
    {"InstallerInTheName", R"(C:\app.exe)", {installer + "install\""}, "app-INSTALLER.exe"},
    {"UpdateInTheName", R"(C:\app.exe)", {installer + "update\""}, "update.exe"},
    {"PatchInTheName", R"(C:\app.exe)", {installer + "patch\""}, "dispatch.exe"},
    {"InstallerWordInTheFolderOnly", R"(C:\a.exe)", {}, "setup-files/app.exe"},
    {"InstallerWordInTheFileName", R"(C:\a.exe)", {installer}, "files/setup.exe"},

    {"AllAtOnce",
     "app.exe\x01",
     {control_byte + " 0x01 at offset 7", not_full_path, installer},
     "setup.exe"},
};

}  // namespace command_warning_cases
