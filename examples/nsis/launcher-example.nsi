; The example installer: it installs a program, its settings, and a
; launcher, Example.exe, that starts the program with those settings, to
; the folder that the user chooses (the directory page, or /D= last on the
; command line). Example.exe is the launcher as built; the installer gives
; it its command, which names that folder, with Launcher.nsh and the
; launcher-stamp.dll that it carries, in the ANSI code page of the machine
; it installs on.
;
; Built by CMake with:
;   makensis "-X!addincludedir FOLDER-OF-Launcher.nsh" -DLAUNCHER_STAMP_DLL=...
;            -DLAUNCHER=... -DPROGRAM=... -DSETTINGS=... -DOUTFILE=... launcher-example.nsi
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
; The installer's own words around launcher-stamp's reason, which speaks to
; the packager.
!define REFUSED "Launcher Example cannot be installed to this folder; choose another one.$\r$\n$\r$\n$LauncherError"

; A folder whose command the launcher cannot hold is refused on the page,
; where the user can choose another.
Function CheckFolder
    ${LauncherCheckCommand} "$INSTDIR\Example.exe" '${COMMAND}'
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "${REFUSED}"
        Abort
    ${EndIf}
FunctionEnd

Section "Install"
    ; Checked again before anything is written: a silent install has no
    ; page. It then ends with exit status 2.
    ${LauncherCheckCommand} "$INSTDIR\Example.exe" '${COMMAND}'
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "${REFUSED}" /SD IDOK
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
        MessageBox MB_OK|MB_ICONSTOP "${REFUSED}" /SD IDOK
        Delete "$INSTDIR\Example.exe"
        Delete "$INSTDIR\example-app.exe"
        Delete "$INSTDIR\settings.ini"
        SetOutPath "$TEMP"
        RMDir "$INSTDIR"
        SetErrorLevel 2
        Abort
    ${EndIf}
    ${If} $LauncherWarnings != ""
        DetailPrint $LauncherWarnings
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
