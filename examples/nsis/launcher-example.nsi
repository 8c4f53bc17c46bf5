; The example installer: it installs a program, its settings, and a
; launcher, Example.exe, that starts the program with those settings.
; The launcher was stamped at build time with the program's full path:
;
;   launcher-stamp new Example.exe '"C:\Program Files\Launcher Example\example-app.exe"
;       --settings "C:\Program Files\Launcher Example\settings.ini"'
;
; so the installer installs to that folder alone. Built by CMake with:
;   makensis -DINSTALL_FOLDER=... -DLAUNCHER=... -DPROGRAM=... -DSETTINGS=...
;            -DOUTFILE=... launcher-example.nsi
Unicode true
SetCompressor /SOLID lzma

Name "Launcher Example"
OutFile "${OUTFILE}"
InstallDir "${INSTALL_FOLDER}"
RequestExecutionLevel admin

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The launcher names this folder, so /D= cannot move the installation.
Function .onInit
    StrCpy $INSTDIR "${INSTALL_FOLDER}"
FunctionEnd

Section "Install"
    SetOutPath "$INSTDIR"
    File "/oname=example-app.exe" "${PROGRAM}"
    File "/oname=settings.ini" "${SETTINGS}"
    File "/oname=Example.exe" "${LAUNCHER}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\Example.exe"
    Delete "$INSTDIR\example-app.exe"
    Delete "$INSTDIR\settings.ini"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
