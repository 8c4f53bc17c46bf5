; A silent program for the tests of Launcher.nsh: it runs the macros on
; each case of the list that LAUNCHER_NSH_CASES names and writes what came
; of each to LAUNCHER_NSH_RESULTS. Its uninstaller, which it writes first
; to LAUNCHER_NSH_UNINSTALLER when that is set, does the same, through the
; uninstaller's own functions.
;
; The list, in UTF-16LE, holds for each case four lines: the macro ("set",
; "check", "read", or "set-literal" and "set-escaped", which set the
; command written below in this script), FILE, COMMAND, and "plant" to put a file of the user's
; at the name that Launcher.nsh once wrote through, FILE.launcher-nsh-PID.tmp,
; with this program's PID, or "". A line as long as an NSIS string is cut
; there, as NSIS cuts what it reads. The results, in UTF-16LE, hold for
; each case: "error" or "clear" (the error flag), $LauncherError, the
; command that ${LauncherReadCommand} gave, the planted file's name, then
; $LauncherWarnings, which may take several lines, and a line
; "-- end of case --".
; Exit status 0, or 3 when the list cannot be read or the results written.
Unicode true
SilentInstall silent
RequestExecutionLevel user
OutFile "${OUTFILE}"

!include "LogicLib.nsh"
!include "Launcher.nsh"

!define PLANTED_CONTENT "a file of the user's$\r$\n"

Section
    ReadEnvStr $0 LAUNCHER_NSH_UNINSTALLER
    ${If} $0 != ""
        WriteUninstaller $0
    ${EndIf}
    Call RunCases
SectionEnd

Section "Uninstall"
    Call un.RunCases
SectionEnd

!macro CaseRunner UN
; One line of the list into VAR, without its line end; the rest of a line
; that is longer than an NSIS string is skipped.
Function ${UN}ReadLine
    Exch $0   ; the handle
    Push $1
    Push $2
    FileReadUTF16LE $0 $1
    StrCpy $2 $1 1 -1
    ${If} $2 == "$\n"
        StrCpy $1 $1 -1
        StrCpy $2 $1 1 -1
        ${If} $2 == "$\r"
            StrCpy $1 $1 -1
        ${EndIf}
    ${ElseIf} $1 != ""
        ; Cut short: read on to the line's end.
        Push $3
        ${Do}
            FileReadUTF16LE $0 $3
            StrCpy $2 $3 1 -1
            ${If} $2 == "$\n"
            ${OrIf} $3 == ""
                ${ExitDo}
            ${EndIf}
        ${Loop}
        Pop $3
    ${EndIf}
    Pop $2
    Exch
    Pop $0
    Exch $1
FunctionEnd

Function ${UN}RunCases
    ReadEnvStr $0 LAUNCHER_NSH_CASES
    ReadEnvStr $1 LAUNCHER_NSH_RESULTS
    ClearErrors
    FileOpen $8 $0 r
    FileOpen $9 $1 w
    ${If} ${Errors}
        SetErrorLevel 3
        Return
    ${EndIf}
    ${Do}
        ClearErrors
        Push $8
        Call ${UN}ReadLine
        Pop $2      ; the macro
        ${If} ${Errors}
        ${OrIf} $2 == ""
            ${ExitDo}
        ${EndIf}
        Push $8
        Call ${UN}ReadLine
        Pop $3      ; FILE
        Push $8
        Call ${UN}ReadLine
        Pop $4      ; COMMAND
        Push $8
        Call ${UN}ReadLine
        Pop $5      ; what to plant
        StrCpy $6 ""
        ${If} $5 == "plant"
            System::Call "kernel32::GetCurrentProcessId() i .r6"
            StrCpy $6 "$3.launcher-nsh-$6.tmp"
            FileOpen $7 $6 w
            FileWrite $7 "${PLANTED_CONTENT}"
            FileClose $7
        ${EndIf}
        StrCpy $7 ""
        ${If} $2 == "check"
            ${LauncherCheckCommand} $3 $4
        ${ElseIf} $2 == "read"
            ${LauncherReadCommand} $3 $7
        ${ElseIf} $2 == "set-literal"
            ; A command with a backquote, written in the script, as
            ; Launcher.nsh says: in a variable, and in the macro's quotes
            ; as $\`. The tests' table holds the same command.
            StrCpy $4 '"C:\Program Files\App\app.exe" --title `Tool`'
            ${LauncherSetCommand} $3 $4
        ${ElseIf} $2 == "set-escaped"
            ${LauncherSetCommand} $3 '"C:\Program Files\App\app.exe" --title $\`Tool$\`'
        ${Else}
            ${LauncherSetCommand} $3 $4
        ${EndIf}
        StrCpy $0 "clear"
        ${If} ${Errors}
            StrCpy $0 "error"
        ${EndIf}
        FileWriteUTF16LE $9 "$0$\r$\n$LauncherError$\r$\n$7$\r$\n$6$\r$\n"
        ${If} $LauncherWarnings != ""
            FileWriteUTF16LE $9 "$LauncherWarnings$\r$\n"
        ${EndIf}
        FileWriteUTF16LE $9 "-- end of case --$\r$\n"
    ${Loop}
    FileClose $8
    ClearErrors
    FileClose $9
    ${If} ${Errors}
        SetErrorLevel 3
    ${EndIf}
FunctionEnd
!macroend
!insertmacro CaseRunner ""
!insertmacro CaseRunner "un."
