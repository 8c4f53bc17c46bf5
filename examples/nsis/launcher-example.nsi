; The example installer: it installs a program, its settings, and a
; launcher, Example.exe, that starts the program with those settings, to
; the folder that the user chooses (the directory page, or /D= last on the
; command line). Example.exe is the launcher as built; the installer gives
; it its command, which names that folder, with Launcher.nsh, in the ANSI
; code page of the machine it installs on.
;
; Built by CMake with:
;   makensis "-X!addincludedir FOLDER-OF-Launcher.nsh" -DLAUNCHER=... -DPROGRAM=...
;            -DSETTINGS=... -DOUTFILE=... launcher-example.nsi
Unicode true
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "Launcher.nsh"

Name "Launcher Example"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Launcher Example"
RequestExecutionLevel admin

Page directory "" "" CheckFolder
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!define COMMAND '"$INSTDIR\example-app.exe" --settings "$INSTDIR\settings.ini"'

; A folder whose command the launcher cannot hold is refused on the page,
; where the user can choose another.
Function CheckFolder
    ${LauncherCheckCommand} "$INSTDIR\Example.exe" '${COMMAND}'
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "$LauncherError"
        Abort
    ${EndIf}
FunctionEnd

Section "Install"
    ; Checked again before anything is written: a silent install has no
    ; page. It then ends with exit status 2.
    ${LauncherCheckCommand} "$INSTDIR\Example.exe" '${COMMAND}'
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "$LauncherError" /SD IDOK
        SetErrorLevel 2
        Abort
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "/oname=example-app.exe" "${PROGRAM}"
    File "/oname=settings.ini" "${SETTINGS}"
    File "/oname=Example.exe" "${LAUNCHER}"
    ${LauncherSetCommand} "$INSTDIR\Example.exe" '${COMMAND}'
    ${If} ${Errors}
        ; Nothing of the product is left behind.
        MessageBox MB_OK|MB_ICONSTOP "$LauncherError" /SD IDOK
        Delete "$INSTDIR\Example.exe"
        Delete "$INSTDIR\example-app.exe"
        Delete "$INSTDIR\settings.ini"
        SetOutPath "$TEMP"
        RMDir "$INSTDIR"
        SetErrorLevel 2
        Abort
    ${EndIf}
    WriteUninstaller "$INSTDIR\uninstall.exe"
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\Example.exe"
    Delete "$INSTDIR\example-app.exe"
    Delete "$INSTDIR\settings.ini"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
