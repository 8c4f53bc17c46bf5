; A Setup for the tests of Launcher.iss, which installs nothing: run with
; /VERYSILENT /SUPPRESSMSGBOXES, it calls Launcher.iss's functions on each
; case of the list that LAUNCHER_ISS_CASES names and writes what came of
; each to LAUNCHER_ISS_RESULTS, as the harness of Launcher.nsh does
; (stamp-with-launcher-nsh.nsi).
;
; The list, in UTF-8 with a BOM, holds for each case four lines: the
; function ("set", "check" or "read", or "set-nul" and "check-nul", which
; give COMMAND with a NUL and " --more" after it), FILE, COMMAND, and
; "plant" to put a file of the user's at the name that Launcher.nsh once
; wrote through, FILE.launcher-nsh-PID.tmp, with the PID of this Setup's
; process, which calls the DLL, or "". The results, in UTF-8, hold for
; each case: "error" when the function returned False, else "clear";
; LauncherError; LauncherReason; the command that LauncherReadCommand
; gave; the planted file's name; then LauncherWarnings, which may take
; several lines, and a line "-- end of case --". Exit code 0, or 9 when
; the list cannot be read, names another function, or the results cannot
; be written.
;
; Built by CMake with:
;   ISCC.exe /IFOLDER-OF-Launcher.iss /DLauncherStampDll=... /OOUT /FNAME stamp-with-launcher-iss.iss
#include "Launcher.iss"

[Setup]
AppId=LauncherIssCases
AppName=Launcher.iss cases
AppVersion=1
; No folder of its own, no uninstaller, and so no entry in the registry:
; Setup runs the cases and leaves nothing behind.
CreateAppDir=no
Uninstallable=no
PrivilegesRequired=lowest
DisableProgramGroupPage=yes

[Code]
const
  PlantedContent = 'a file of the user''s'#13#10;

var
  HarnessFailed: Boolean;

function GetCurrentProcessId: Cardinal;
  external 'GetCurrentProcessId@kernel32.dll stdcall';

procedure AddLine(var Lines: TArrayOfString; const Line: String);
var
  Count: Integer;
begin
  Count := GetArrayLength(Lines);
  SetArrayLength(Lines, Count + 1);
  Lines[Count] := Line;
end;

procedure RunCases;
var
  List, Results: TArrayOfString;
  At: Integer;
  Func, FileName, Command, Planted, ReadBack: String;
  Done: Boolean;
begin
  if not LoadStringsFromFile(GetEnv('LAUNCHER_ISS_CASES'), List) then begin
    HarnessFailed := True;
    Exit;
  end;
  At := 0;
  while At + 4 <= GetArrayLength(List) do begin
    Func := List[At];
    FileName := List[At + 1];
    Command := List[At + 2];
    Planted := '';
    if List[At + 3] = 'plant' then begin
      Planted := FileName + '.launcher-nsh-' + IntToStr(GetCurrentProcessId) + '.tmp';
      if not SaveStringToFile(Planted, PlantedContent, False) then
        HarnessFailed := True;
    end;
    ReadBack := '';
    if Func = 'set' then
      Done := LauncherSetCommand(FileName, Command)
    else if Func = 'check' then
      Done := LauncherCheckCommand(FileName, Command)
    else if Func = 'read' then
      Done := LauncherReadCommand(FileName, ReadBack)
    else if Func = 'set-nul' then
      Done := LauncherSetCommand(FileName, Command + #0 + ' --more')
    else if Func = 'check-nul' then
      Done := LauncherCheckCommand(FileName, Command + #0 + ' --more')
    else begin
      HarnessFailed := True;
      Exit;
    end;
    if Done then
      AddLine(Results, 'clear')
    else
      AddLine(Results, 'error');
    AddLine(Results, LauncherError);
    AddLine(Results, LauncherReason);
    AddLine(Results, ReadBack);
    AddLine(Results, Planted);
    if LauncherWarnings <> '' then
      AddLine(Results, LauncherWarnings);
    AddLine(Results, '-- end of case --');
    At := At + 4;
  end;
  if not SaveStringsToUTF8FileWithoutBOM(GetEnv('LAUNCHER_ISS_RESULTS'), Results, False) then
    HarnessFailed := True;
end;

// Where an installer stamps its launcher, just before it installs.
procedure CurStepChanged(CurStep: TSetupStep);
begin
  if CurStep = ssInstall then
    RunCases;
end;

function GetCustomSetupExitCode: Integer;
begin
  Result := 0;
  if HarnessFailed then
    Result := 9;
end;
