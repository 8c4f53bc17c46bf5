; A silent program for the tests of Launcher.nsh: it runs the macro that
; LAUNCHER_NSH_MACRO names ("set" or "check") on the file LAUNCHER_NSH_FILE
; with the command LAUNCHER_NSH_COMMAND, and writes to LAUNCHER_NSH_RESULT,
; in UTF-16LE, "error" or "clear" (the error flag), a line feed and
; $LauncherError. Exit status 0, or 3 when it cannot write the result.
Unicode true
SilentInstall silent
RequestExecutionLevel user
OutFile "${OUTFILE}"

!include "LogicLib.nsh"
!include "Launcher.nsh"

Section
    ReadEnvStr $R0 LAUNCHER_NSH_MACRO
    ReadEnvStr $R1 LAUNCHER_NSH_FILE
    ReadEnvStr $R2 LAUNCHER_NSH_COMMAND
    ReadEnvStr $R3 LAUNCHER_NSH_RESULT
    ${If} $R0 == "check"
        ${LauncherCheckCommand} $R1 $R2
    ${Else}
        ${LauncherSetCommand} $R1 $R2
    ${EndIf}
    StrCpy $R4 "clear"
    ${If} ${Errors}
        StrCpy $R4 "error"
    ${EndIf}
    ClearErrors
    FileOpen $R5 $R3 w
    FileWriteUTF16LE $R5 "$R4$\n$LauncherError"
    FileClose $R5
    ${If} ${Errors}
        SetErrorLevel 3
    ${EndIf}
SectionEnd
