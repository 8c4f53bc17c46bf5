; The example installer made with Inno Setup: it installs a program, its
; settings, and a launcher, Example.exe, that starts the program with those
; settings, to the folder that the user chooses (the folder page, or /DIR=
; on the command line). Example.exe is the launcher as built; the installer
; gives it its command, which names that folder, through Launcher.iss and
; launcher-stamp.dll, in the ANSI code page of the machine it installs on.
;
; Built by CMake with:
;   ISCC.exe /IFOLDER-OF-Launcher.iss /DLauncherStampDll=... /DLauncher=...
;            /DProgram=... /DSettings=... /DVersion=... /OOUT /FNAME launcher-example.iss

; Before the [Files] below: the DLL comes first, for Setup to extract it
; quickly from the solid archive.
#include "Launcher.iss"

[Setup]
AppName=Launcher Example
AppVersion={#Version}
DefaultDirName={autopf}\Launcher Example
DisableDirPage=no
DisableProgramGroupPage=yes
PrivilegesRequired=admin
Compression=lzma2
SolidCompression=yes
WizardStyle=modern

[Files]
; The launcher as built, which Setup stamps in its temporary folder before
; it installs anything, then installs from there. First, since Setup
; extracts it from the solid archive before the others.
Source: "{#Launcher}"; DestName: "Example.exe"; Flags: dontcopy
Source: "{#Program}"; DestDir: "{app}"; DestName: "example-app.exe"
Source: "{#Settings}"; DestDir: "{app}"; DestName: "settings.ini"
; For the uninstaller, which reads the launcher back before removing it.
Source: "{#LauncherStampDll}"; DestDir: "{app}"; DestName: "launcher-stamp.dll"
Source: "{tmp}\Example.exe"; DestDir: "{app}"; Flags: external ignoreversion

[Code]
function CommandFor(const Folder: String): String;
begin
  Result := '"' + AddBackslash(Folder) + 'example-app.exe" --settings "' +
    AddBackslash(Folder) + 'settings.ini"';
end;

function FolderRefusal: String;
begin
  Result := 'This folder cannot be used for Launcher Example: ' + LauncherReason +
    '. Choose another folder.';
end;

// On the folder page: a folder that the command cannot hold is refused
// there, and the page stays for the user to choose another. A silent
// install has no page; PrepareToInstall refuses it.
function NextButtonClick(CurPageID: Integer): Boolean;
begin
  Result := True;
  if (CurPageID = wpSelectDir) and not WizardSilent then
    if not LauncherCheckCommand(AddBackslash(WizardDirValue) + 'Example.exe',
                                CommandFor(WizardDirValue)) then begin
      MsgBox(FolderRefusal, mbError, MB_OK);
      Result := False;
    end;
end;

// Checked again before anything is written, for every install: a refusal
// here ends Setup with exit code 7, and nothing is installed.
function PrepareToInstall(var NeedsRestart: Boolean): String;
begin
  Result := '';
  if not LauncherCheckCommand(ExpandConstant('{app}\Example.exe'),
                              CommandFor(ExpandConstant('{app}'))) then
    Result := FolderRefusal;
end;

// The launcher is stamped just before the installation starts, in Setup's
// temporary folder, with the command for the folder it goes to: a refusal
// then ends Setup with nothing installed. (Stamped in place, from the
// AfterInstall of its [Files] entry, a refusal could not stop Setup, which
// takes an exception there for a message and goes on.)
procedure CurStepChanged(CurStep: TSetupStep);
begin
  if CurStep = ssInstall then begin
    ExtractTemporaryFile('Example.exe');
    if not LauncherSetCommand(ExpandConstant('{tmp}\Example.exe'),
                              CommandFor(ExpandConstant('{app}'))) then begin
      SuppressibleMsgBox(FolderRefusal, mbCriticalError, MB_OK, IDOK);
      Abort;
    end;
  end;
end;

procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
var
  Command: String;
begin
  if CurUninstallStep = usUninstall then
    if LauncherReadCommand(ExpandConstant('{app}\Example.exe'), Command) then
      Log('Removing Example.exe, which starts: ' + Command)
    else
      Log('Removing Example.exe: ' + LauncherError);
end;
