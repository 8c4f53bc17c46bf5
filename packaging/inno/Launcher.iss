; Launcher.iss: sets a launcher's command at install time, on the machine
; that will run it, in that machine's ANSI code page, through
; launcher-stamp.dll, which does what `launcher-stamp set` does.
;
;   #define LauncherStampDll "path\to\launcher-stamp.dll"  ; else the package's own
;   #include "Launcher.iss"                               ; before your own [Files]
;
;   LauncherSetCommand(FileName, Command): Boolean
;       stamps the launcher FileName with Command.
;   LauncherCheckCommand(FileName, Command): Boolean
;       checks Command as LauncherSetCommand would for a launcher named
;       FileName, which need not exist yet, and writes nothing: on the
;       folder page and in PrepareToInstall, before anything is installed.
;   LauncherReadCommand(FileName, var Command): Boolean
;       reads the command of the launcher FileName back into Command.
;
; Each returns True when all went well, with LauncherError and
; LauncherReason empty and LauncherWarnings holding the warnings that
; `launcher-stamp set` would print, one line each ("FILE: warning: ..."),
; or '' when there are none. When it refuses, FileName is left as it was,
; it returns False, LauncherError holds one line, "FILE: reason" (as
; Launcher.nsh's $LauncherError), and LauncherReason the reason alone, for
; a message in the installer's own words:
;
;   if not LauncherSetCommand(ExpandConstant('{tmp}\Example.exe'), Command) then begin
;     SuppressibleMsgBox('Example.exe cannot be set up: ' + LauncherReason,
;       mbCriticalError, MB_OK, IDOK);
;     Abort;
;   end;
;
; FileName ends up byte for byte what `launcher-stamp set FILE COMMAND
; --codepage N` makes, N being the machine's ANSI code page: the same
; refusals (a character that the code page cannot hold exactly, a command
; longer than the launcher's area, a file that is not a launcher or is
; signed, ...) and the same warnings, the file replaced all or nothing.
; Every rule is launcher-stamp.dll's own; this file only calls it. One
; refusal is this file's own: a Command that holds a NUL character (#0),
; which would reach the DLL cut short there.
;
; launcher-stamp.dll is taken at compile time from the folder above this
; file's own, where the packages put it: the zip holds it beside its folder
; inno, and share/launcher/ beside share/launcher/inno/. Another is named
; by LauncherStampDll (#define it before the #include, or ISCC
; /DLauncherStampDll=...); a relative path there is taken from your
; script's folder.
;
; Stamp a copy of the launcher in {tmp} at CurStepChanged(ssInstall), and
; install that copy (Flags: external), as examples/inno does: Abort there
; ends Setup with nothing installed, while a refusal in the AfterInstall of
; the launcher's own [Files] entry could not stop Setup, which takes an
; exception there for a message and goes on.
;
; During Setup the DLL comes from the [Files] entry below (dontcopy), which
; Setup extracts to its temporary folder when it starts. The uninstaller
; has no such files: there LauncherReadCommand loads
; {app}\launcher-stamp.dll, so install the DLL there too when the
; uninstaller reads a launcher, and unloads it after each call, so that the
; uninstaller can delete it. Setting and checking are for Setup alone.
#ifndef LauncherStampDll
  #define LauncherStampDll \
    AddBackslash(ExtractFileDir(ExtractFileDir(__PATHFILENAME__))) + "launcher-stamp.dll"
#endif

[Files]
Source: "{#LauncherStampDll}"; DestName: "launcher-stamp.dll"; Flags: dontcopy noencryption

[Code]
var
  LauncherError: String;
  LauncherReason: String;
  LauncherWarnings: String;

const
  LauncherMessageChars = 16384;
  LauncherCommandChars = 2048;
  LauncherLinePrefix = 'launcher-stamp: ';

// The DLL's interface: UTF-16 strings, code page 0 for the machine's own;
// 0 done, 1 refused, 2 a bad call. A String passes as a PWideChar, so an
// output buffer is a String made long enough, cut at its NUL afterwards.
function LauncherStampSetInSetup(FileName, Command: String; CodePage: Cardinal;
  Message: String; MessageChars: Cardinal): Integer;
  external 'LauncherStampSet@files:launcher-stamp.dll stdcall delayload setuponly';
function LauncherStampCheckInSetup(FileName, Command: String; CodePage: Cardinal;
  Message: String; MessageChars: Cardinal): Integer;
  external 'LauncherStampCheck@files:launcher-stamp.dll stdcall delayload setuponly';
function LauncherStampReadInSetup(FileName: String; CodePage: Cardinal; Command: String;
  CommandChars: Cardinal; Message: String; MessageChars: Cardinal): Integer;
  external 'LauncherStampRead@files:launcher-stamp.dll stdcall delayload setuponly';
function LauncherStampReadInUninstall(FileName: String; CodePage: Cardinal; Command: String;
  CommandChars: Cardinal; Message: String; MessageChars: Cardinal): Integer;
  external 'LauncherStampRead@{app}\launcher-stamp.dll stdcall delayload uninstallonly';

// Where Part first begins in Text, in characters, or 0. (Pascal Script's
// Pos counts in the bytes of the machine's ANSI code page, in which a
// character may take two, while Copy counts characters: Copy would cut at
// Pos's place in the wrong one.)
function LauncherFind(const Part, Text: String): Integer;
var
  At, I: Integer;
  Found: Boolean;
begin
  Result := 0;
  for At := 1 to Length(Text) - Length(Part) + 1 do begin
    Found := True;
    for I := 1 to Length(Part) do
      if Text[At + I - 1] <> Part[I] then begin
        Found := False;
        Break;
      end;
    if Found then begin
      Result := At;
      Exit;
    end;
  end;
end;

function LauncherUpToNul(const Buffer: String): String;
var
  Nul: Integer;
begin
  Nul := LauncherFind(#0, Buffer);
  if Nul = 0 then
    Result := Buffer
  else
    Result := Copy(Buffer, 1, Nul - 1);
end;

// The DLL's lines, "launcher-stamp: FILE: ...", as "FILE: ...".
function LauncherLinesOf(const Message: String): String;
var
  Rest, Line: String;
  LineEnd: Integer;
begin
  Result := '';
  Rest := Message;
  while Rest <> '' do begin
    LineEnd := LauncherFind(#13#10, Rest);
    if LineEnd = 0 then begin
      Line := Rest;
      Rest := '';
    end else begin
      Line := Copy(Rest, 1, LineEnd - 1);
      Rest := Copy(Rest, LineEnd + 2, Length(Rest));
    end;
    if Copy(Line, 1, Length(LauncherLinePrefix)) = LauncherLinePrefix then
      Line := Copy(Line, Length(LauncherLinePrefix) + 1, Length(Line));
    if Result <> '' then
      Result := Result + #13#10;
    Result := Result + Line;
  end;
end;

procedure LauncherRefused(const FileName, Line: String);
begin
  LauncherError := Line;
  if Copy(Line, 1, Length(FileName) + 2) = FileName + ': ' then
    LauncherReason := Copy(Line, Length(FileName) + 3, Length(Line))
  else
    LauncherReason := Line;
  Log('Launcher: refused: ' + LauncherError);
end;

// Sets the globals from what the DLL returned.
function LauncherTakeResult(const FileName: String; Code: Integer;
  const Message: String): Boolean;
begin
  LauncherError := '';
  LauncherReason := '';
  LauncherWarnings := '';
  Result := Code = 0;
  if Code = 0 then begin
    LauncherWarnings := LauncherLinesOf(LauncherUpToNul(Message));
    if LauncherWarnings <> '' then
      Log('Launcher: ' + LauncherWarnings);
  end else if Code = 1 then
    LauncherRefused(FileName, LauncherLinesOf(LauncherUpToNul(Message)))
  else
    LauncherRefused(FileName, FileName + ': launcher-stamp.dll refused the call (result ' +
      IntToStr(Code) + ')');
end;

// A DLL that cannot be loaded or called raises an exception; it is a
// refusal like any other.
function LauncherCallFailed(const FileName: String): Boolean;
begin
  LauncherWarnings := '';
  LauncherRefused(FileName, FileName + ': cannot call launcher-stamp.dll: ' +
    GetExceptionMessage);
  Result := False;
end;

// The DLL reads Command up to its first NUL: one inside it would make the
// DLL stamp what comes before, so Launcher.iss refuses it.
function LauncherCommandHoldsNul(const FileName, Command: String): Boolean;
var
  Nul: Integer;
begin
  Nul := LauncherFind(#0, Command);
  Result := Nul > 0;
  if Result then begin
    LauncherWarnings := '';
    LauncherRefused(FileName, FileName + ': the command holds a NUL character at character ' +
      IntToStr(Nul) + ', which would end it there; remove it');
  end;
end;

// Command goes with a NUL of its own after it: Pascal Script passes an
// empty String as a null pointer, which the DLL takes for a bad call, and
// the empty command is one to stamp (with a warning).
function LauncherSetCommand(const FileName, Command: String): Boolean;
var
  Message: String;
begin
  Result := False;
  if LauncherCommandHoldsNul(FileName, Command) then
    Exit;
  Message := StringOfChar(#0, LauncherMessageChars);
  try
    Result := LauncherTakeResult(FileName,
      LauncherStampSetInSetup(FileName, Command + #0, 0, Message, LauncherMessageChars),
      Message);
  except
    Result := LauncherCallFailed(FileName);
  end;
  if Result then
    Log('Launcher: ' + FileName + ' starts: ' + Command);
end;

function LauncherCheckCommand(const FileName, Command: String): Boolean;
var
  Message: String;
begin
  Result := False;
  if LauncherCommandHoldsNul(FileName, Command) then
    Exit;
  Message := StringOfChar(#0, LauncherMessageChars);
  try
    Result := LauncherTakeResult(FileName,
      LauncherStampCheckInSetup(FileName, Command + #0, 0, Message, LauncherMessageChars),
      Message);
  except
    Result := LauncherCallFailed(FileName);
  end;
end;

function LauncherReadCommand(const FileName: String; var Command: String): Boolean;
var
  Message, Buffer: String;
  Code: Integer;
begin
  Message := StringOfChar(#0, LauncherMessageChars);
  Buffer := StringOfChar(#0, LauncherCommandChars);
  Command := '';
  try
    if IsUninstaller then begin
      try
        Code := LauncherStampReadInUninstall(FileName, 0, Buffer, LauncherCommandChars, Message,
          LauncherMessageChars);
      finally
        UnloadDLL(ExpandConstant('{app}\launcher-stamp.dll'));
      end;
    end else
      Code := LauncherStampReadInSetup(FileName, 0, Buffer, LauncherCommandChars, Message,
        LauncherMessageChars);
    Result := LauncherTakeResult(FileName, Code, Message);
  except
    Result := LauncherCallFailed(FileName);
  end;
  if Result then
    Command := LauncherUpToNul(Buffer);
end;
