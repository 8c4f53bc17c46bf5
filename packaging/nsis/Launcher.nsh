; Launcher.nsh: sets a launcher's command at install time, on the machine
; that will run it, in that machine's ANSI code page, with
; launcher-stamp.dll, which runs launcher-stamp's own code.
;
;   !include "Launcher.nsh"
;   ${LauncherSetCommand} FILE COMMAND    ; stamps FILE with COMMAND
;   ${LauncherCheckCommand} FILE COMMAND  ; checks COMMAND for FILE, which
;                                         ; need not be installed yet
;   ${LauncherReadCommand} FILE $VAR      ; the command that FILE holds
;
; Each clears the error flag and $LauncherError when all went well;
; $LauncherWarnings then holds what `launcher-stamp set` warns about, a
; line "FILE: warning: ..." each, separated by CR LF, or "". When they
; refuse, FILE is left as it was, the error flag is set and $LauncherError
; holds one line, "FILE: reason". The reason speaks to you, the packager:
; show it to the user with words of your own around it, for example:
;
;   ${LauncherSetCommand} "$INSTDIR\Example.exe" '"$INSTDIR\app.exe" --settings "$INSTDIR\app.ini"'
;   ${If} ${Errors}
;       MessageBox MB_OK|MB_ICONSTOP "Setup cannot install to this folder.$\r$\n$\r$\n$LauncherError" /SD IDOK
;       Abort
;   ${EndIf}
;
; FILE ends up byte for byte what `launcher-stamp set FILE COMMAND
; --codepage N` makes, N being the machine's ANSI code page, with the same
; refusals and warnings, replaced all or nothing: it is the same code. One
; refusal is NSIS's own: a COMMAND or FILE as long as an NSIS string can be
; (${NSIS_MAX_STRLEN} characters with its end), which NSIS may have cut
; short already.
;
; COMMAND is an NSIS string in any of its quotes. NSIS reads a macro's
; arguments once more inside it, where no quote can hold a command that
; holds a backquote (`): give such a command in a variable
; (StrCpy $0 '"$INSTDIR\app.exe" --title `Tool`'), or write the backquote
; as $\`.
;
; launcher-stamp.dll is taken at compile time from beside this file's
; folder, as the zip and share/launcher/ lay them out, or from the path
; that LAUNCHER_STAMP_DLL names (!define it before the !include, or
; makensis -DLAUNCHER_STAMP_DLL=...). The installer carries it and unpacks
; it to $PLUGINSDIR when a macro first needs it. The macros work in the
; installer's and the uninstaller's sections and functions alike.
!ifndef LAUNCHER_NSH_INCLUDED
!define LAUNCHER_NSH_INCLUDED

!include "LogicLib.nsh"

!ifndef LAUNCHER_STAMP_DLL
    !define LAUNCHER_STAMP_DLL "${__FILEDIR__}\..\launcher-stamp.dll"
!endif
!define /math _LAUNCHER_LONGEST ${NSIS_MAX_STRLEN} - 1

Var LauncherError
Var LauncherWarnings

!define LauncherSetCommand "!insertmacro _LauncherStamp Set"
!define LauncherCheckCommand "!insertmacro _LauncherStamp Check"
!define LauncherReadCommand "!insertmacro _LauncherRead"

; Calls launcher-stamp.dll's FUNCTION with the System plug-in's ARGUMENTS,
; which read FILE from $0 and leave the message in $0 and the result in
; $1; uses $2 and $3. The DLL is loaded by its path in a register, which
; may hold any character, and unloaded again, so that it goes with
; $PLUGINSDIR.
!macro _LauncherCallDll FUNCTION ARGUMENTS
    InitPluginsDir
    ${IfNot} ${FileExists} "$PLUGINSDIR\launcher-stamp.dll"
        SetDetailsPrint none
        File "/oname=$PLUGINSDIR\launcher-stamp.dll" "${LAUNCHER_STAMP_DLL}"
        SetDetailsPrint lastused
    ${EndIf}
    StrCpy $2 "$PLUGINSDIR\launcher-stamp.dll"
    System::Call "kernel32::LoadLibraryW(w r2) p .r2"
    StrCpy $3 0
    ${If} $2 <> 0
        System::Call "kernel32::GetProcAddress(p r2, m '${FUNCTION}') p .r3"
    ${EndIf}
    ${If} $3 <> 0
        System::Call "::$3${ARGUMENTS}"
    ${Else}
        StrCpy $0 "$0: cannot load ${FUNCTION} from $PLUGINSDIR\launcher-stamp.dll"
        StrCpy $1 1
    ${EndIf}
    ${If} $2 <> 0
        System::Call "kernel32::FreeLibrary(p r2)"
    ${EndIf}
!macroend

; $LauncherError or $LauncherWarnings from the answer: $1 the result, $0
; the message, each of whose lines starts with the command line's
; "launcher-stamp: ", which goes. Uses $2 and $3.
!macro _LauncherTakeAnswer
    StrCpy $2 ""
    StrCpy $3 $0 16
    ${If} $3 == "launcher-stamp: "
        StrCpy $0 $0 "" 16
    ${EndIf}
    ${DoWhile} $0 != ""
        StrCpy $3 $0 18
        ${If} $3 == "$\r$\nlauncher-stamp: "
            StrCpy $2 "$2$\r$\n"
            StrCpy $0 $0 "" 18
        ${Else}
            StrCpy $3 $0 1
            StrCpy $2 "$2$3"
            StrCpy $0 $0 "" 1
        ${EndIf}
    ${Loop}
    StrCpy $LauncherError ""
    StrCpy $LauncherWarnings ""
    ${If} $1 == 0
        StrCpy $LauncherWarnings $2
    ${Else}
        StrCpy $LauncherError $2
    ${EndIf}
!macroend

; A name that fills an NSIS string may have been cut short: refused, in $0
; and $1 as the DLL would.
!macro _LauncherRefuseIfFull VAR WHAT TAIL
    StrLen $3 ${VAR}
    ${If} $3 >= ${_LAUNCHER_LONGEST}
        StrCpy $0 "$0: ${WHAT} is $3 characters or longer, the most that an NSIS string holds, so it may have been cut short${TAIL}"
        StrCpy $1 1
    ${EndIf}
!macroend

!macro _LauncherSetErrorFlag
    ClearErrors
    StrCmp $LauncherError "" +2
    SetErrors
!macroend

!macro _LauncherStamp FUNCTION FILE COMMAND
    Push $0
    Push $1
    Push $2
    Push $3
    Push `${COMMAND}`
    Push `${FILE}`
    Pop $0
    Pop $2
    StrCpy $1 0
    !insertmacro _LauncherRefuseIfFull $2 "the command" "; shorten it"
    ${If} $1 == 0
        !insertmacro _LauncherRefuseIfFull $0 "the file name" ""
    ${EndIf}
    ${If} $1 == 0
        StrCpy $1 $2
        !insertmacro _LauncherCallDll LauncherStamp${FUNCTION} "(w r0, w r1, i 0, w .r0, i ${NSIS_MAX_STRLEN}) i .r1"
    ${EndIf}
    !insertmacro _LauncherTakeAnswer
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    !insertmacro _LauncherSetErrorFlag
!macroend

; The command goes to a place on the stack below the saved registers, and
; into VAR once they are back, since VAR may be one of them.
!macro _LauncherRead FILE VAR
    Push ""
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push `${FILE}`
    Pop $0
    StrCpy $1 0
    StrCpy $4 ""
    !insertmacro _LauncherRefuseIfFull $0 "the file name" ""
    ${If} $1 == 0
        !insertmacro _LauncherCallDll LauncherStampRead "(w r0, i 0, w .r4, i ${NSIS_MAX_STRLEN}, w .r0, i ${NSIS_MAX_STRLEN}) i .r1"
    ${EndIf}
    ${If} $1 <> 0
        StrCpy $4 ""
    ${EndIf}
    !insertmacro _LauncherTakeAnswer
    Exch $4
    Exch 5
    Pop $3
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    Pop ${VAR}
    !insertmacro _LauncherSetErrorFlag
!macroend

!endif
