; Launcher.nsh: sets a launcher's command at install time, on the machine
; that will run it, in that machine's ANSI code page.
;
;   !include "Launcher.nsh"
;   ${LauncherSetCommand} FILE COMMAND       ; stamps FILE with COMMAND
;   ${LauncherCheckCommand} FILE COMMAND     ; only converts and checks COMMAND,
;                                            ; before FILE is installed
;
; Both clear the error flag and $LauncherError when all went well. When they
; refuse, FILE is left as it was, the error flag is set and $LauncherError
; holds one line, "FILE: reason". The installer then shows it and stops,
; for example:
;
;   ${LauncherSetCommand} "$INSTDIR\Example.exe" '"$INSTDIR\app.exe" --settings "$INSTDIR\app.ini"'
;   ${If} ${Errors}
;       MessageBox MB_OK|MB_ICONSTOP "$LauncherError" /SD IDOK
;       Abort
;   ${EndIf}
;
; FILE ends up byte for byte what `launcher-stamp set FILE COMMAND
; --codepage N` makes, N being the machine's ANSI code page (GetACP): the
; command, its NUL, the filler as launcher-stamp writes it, and the PE
; checksum recomputed. It is written to FILE.launcher-nsh-PID.tmp beside
; FILE, flushed, read back and renamed over FILE, so an interrupted install
; leaves FILE whole, old or new.
;
; Refused, with FILE unchanged:
;  - FILE is not a regular file, or not a launcher: a PE32 image for i386
;    whose command area is the first 1,051 bytes of its section .command,
;    or, with no such section, of .data, there only when the area looks as
;    stamping leaves it (a NUL, then after it the default filler);
;  - FILE is signed: stamping would break the signature, so stamp at build
;    time and sign then, or sign the installer instead;
;  - COMMAND holds a character that the code page cannot hold exactly (no
;    look-alike, no '?'), or is more than 1,050 bytes in it, or is as long
;    as an NSIS string can be (${NSIS_MAX_STRLEN} characters with its end),
;    which means that NSIS may have cut it short already.
;
; It needs nothing but NSIS's own System plug-in and Windows (KERNEL32,
; NTDLL, IMAGEHLP). Installer sections only (no un. functions).
!ifndef LAUNCHER_NSH_INCLUDED
!define LAUNCHER_NSH_INCLUDED

!include "LogicLib.nsh"

Var LauncherError
Var _LauncherOnlyCheck

!define LauncherSetCommand "!insertmacro _LauncherSetCommand"
!define LauncherCheckCommand "!insertmacro _LauncherCheckCommand"

!macro _LauncherSetCommand FILE COMMAND
    StrCpy $_LauncherOnlyCheck 0
    Push `${COMMAND}`
    Push `${FILE}`
    Call _LauncherStamp
!macroend

!macro _LauncherCheckCommand FILE COMMAND
    StrCpy $_LauncherOnlyCheck 1
    Push `${COMMAND}`
    Push `${FILE}`
    Call _LauncherStamp
!macroend

; The layout of the command area, as the launcher's build lays it out.
!define _LAUNCHER_AREA_SIZE 1051
!define _LAUNCHER_CAPACITY 1050
!define _LAUNCHER_FILLER_START 48   ; two blanks, then '#' up to the last byte
!define /math _LAUNCHER_HASHES ${_LAUNCHER_CAPACITY} - 50
; No launcher comes near this; it bounds what is read.
!define _LAUNCHER_LARGEST_FILE 16777216

; Little-endian fields at ADDRESS + OFFSET of a buffer, as unsigned numbers.
!macro _LauncherRead OUT ADDRESS OFFSET WIDTH MASK
    IntOp ${OUT} ${ADDRESS} + ${OFFSET}
    System::Call "*${OUT}(&i${WIDTH} .s)"
    Pop ${OUT}
    IntOp ${OUT} ${OUT} & ${MASK}
!macroend
!define _LauncherU16 "!insertmacro _LauncherReadU16"
!macro _LauncherReadU16 OUT ADDRESS OFFSET
    !insertmacro _LauncherRead ${OUT} ${ADDRESS} ${OFFSET} 2 0xffff
!macroend
!define _LauncherU32 "!insertmacro _LauncherReadU32"
!macro _LauncherReadU32 OUT ADDRESS OFFSET
    IntOp ${OUT} ${ADDRESS} + ${OFFSET}
    System::Call "*${OUT}(i .s)"
    Pop ${OUT}
!macroend

; Stack: FILE, COMMAND; $_LauncherOnlyCheck 1 to check the command only.
; Registers (saved and restored):
;   $0 file  $1 command  $2 code page  $3 the command's bytes (buffer)
;   $4 their length  $5 file buffer  $6 file size  $7 area offset
;   $8 $9 $R0-$R8 scratch  $R9 handle
Function _LauncherStamp
    Exch $0
    Exch
    Exch $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    Push $8
    Push $9
    Push $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    Push $R8
    Push $R9
    StrCpy $LauncherError ""
    StrCpy $3 0
    StrCpy $5 0
    StrCpy $R9 -1

    ; --- The command, in the machine's ANSI code page, exactly. ---
    System::Call "kernel32::GetACP() i .r2"
    StrLen $8 $1
    IntOp $9 ${NSIS_MAX_STRLEN} - 1
    ${If} $8 >= $9
        StrCpy $LauncherError "the command is $8 characters or longer, the most that an NSIS string holds, so it may have been cut short; shorten it"
        Goto refuse
    ${EndIf}
    ; WC_NO_BEST_FIT_CHARS and the used-default check, except for UTF-8,
    ; where Windows allows neither (and which holds every character).
    ${If} $2 = 65001
        StrCpy $R0 0
    ${Else}
        StrCpy $R0 0x400
    ${EndIf}
    ; Room for the longest conversion: 3 bytes a UTF-16 unit, and its NUL.
    IntOp $R1 $8 * 3
    IntOp $R1 $R1 + 1
    System::Alloc $R1
    Pop $3
    StrCpy $4 0
    StrCpy $R3 0
    ${If} $8 > 0
        ${If} $2 = 65001
            System::Call "kernel32::WideCharToMultiByte(i r2, i R0, w r1, i r8, p r3, i R1, p 0, p 0) i .r4"
        ${Else}
            System::Call "kernel32::WideCharToMultiByte(i r2, i R0, w r1, i r8, p r3, i R1, p 0, *i .R3) i .r4"
        ${EndIf}
        ; And back: the same text, unit for unit, or it was not exact.
        StrCpy $R4 0
        ${If} $4 > 0
        ${AndIf} $R3 = 0
            IntOp $R2 $8 * 2
            IntOp $R2 $R2 + 2
            System::Alloc $R2
            Pop $R5
            System::Call "kernel32::MultiByteToWideChar(i r2, i 8, p r3, i r4, p R5, i r8) i .R6"
            ${If} $R6 = $8
                System::Call "*(&w$R2 r1) p .R7"
                IntOp $R2 $8 * 2
                System::Call "ntdll::RtlCompareMemory(p R5, p R7, i R2) i .R8"
                ${If} $R8 = $R2
                    StrCpy $R4 1
                ${EndIf}
                System::Free $R7
            ${EndIf}
            System::Free $R5
        ${EndIf}
        ${If} $R4 <> 1
            Call _LauncherFirstUnheld
            Goto refuse
        ${EndIf}
    ${EndIf}
    ${If} $4 > ${_LAUNCHER_CAPACITY}
        StrCpy $LauncherError "the command is $4 bytes long, more than the limit of ${_LAUNCHER_CAPACITY} bytes; shorten it"
        Goto refuse
    ${EndIf}
    StrCmp $_LauncherOnlyCheck 1 done

    ; --- The launcher: a regular file, read whole and bounded. ---
    System::Call "kernel32::CreateFileW(w r0, i 0x80000000, i 1, p 0, i 3, i 0, p 0) p .R9 ?e"
    Pop $R0
    ${If} $R9 = -1
        StrCpy $LauncherError "cannot open it (Windows error $R0)"
        Goto refuse
    ${EndIf}
    System::Call "kernel32::GetFileType(p R9) i .R0"
    ${If} $R0 <> 1
        StrCpy $LauncherError "is not a regular file"
        Goto refuse
    ${EndIf}
    System::Call "kernel32::GetFileSize(p R9, *i .R1) i .r6"
    ${If} $R1 <> 0
    ${OrIf} $6 < 0
    ${OrIf} $6 > ${_LAUNCHER_LARGEST_FILE}
        StrCpy $LauncherError "is larger than ${_LAUNCHER_LARGEST_FILE} bytes, far more than a launcher"
        Goto refuse
    ${EndIf}
    IntOp $R0 $6 + 1
    System::Alloc $R0
    Pop $5
    System::Call "kernel32::ReadFile(p R9, p r5, i r6, *i .R1, p 0) i .R0 ?e"
    Pop $R2
    ${If} $R0 = 0
        StrCpy $LauncherError "cannot read it (Windows error $R2)"
        Goto refuse
    ${EndIf}
    ${If} $R1 <> $6
        StrCpy $LauncherError "changed while it was read"
        Goto refuse
    ${EndIf}
    System::Call "kernel32::CloseHandle(p R9)"
    StrCpy $R9 -1

    ; --- Its PE headers, each read checked against the file's size. ---
    ${If} $6 < 0x40
        StrCpy $LauncherError "not a launcher: too short for a Windows executable"
        Goto refuse
    ${EndIf}
    ${_LauncherU16} $R0 $5 0
    ${If} $R0 <> 0x5a4d
        StrCpy $LauncherError "not a launcher: not a Windows executable (no MZ signature)"
        Goto refuse
    ${EndIf}
    ${_LauncherU32} $8 $5 0x3c
    IntOp $R0 $6 - 24
    ${If} $8 < 0
    ${OrIf} $8 > $R0
        StrCpy $LauncherError "not a launcher: truncated before its PE header"
        Goto refuse
    ${EndIf}
    ${_LauncherU32} $R0 $5 $8
    IntOp $R2 $8 + 4
    ${_LauncherU16} $R1 $5 $R2
    ${If} $R0 <> 0x4550
    ${OrIf} $R1 <> 0x14c
        StrCpy $LauncherError "not a launcher: not a PE image for i386"
        Goto refuse
    ${EndIf}
    IntOp $R2 $8 + 6
    ${_LauncherU16} $R4 $5 $R2   ; NumberOfSections
    ; The optional header: at least its 96 bytes, then the directories.
    IntOp $9 $8 + 24
    IntOp $R0 $8 + 20
    ${_LauncherU16} $R5 $5 $R0   ; SizeOfOptionalHeader
    IntOp $R0 $9 + $R5
    ${If} $R5 < 96
    ${OrIf} $R0 > $6
        StrCpy $LauncherError "not a launcher: its optional header is short or truncated"
        Goto refuse
    ${EndIf}
    ${_LauncherU16} $R0 $5 $9
    ${If} $R0 <> 0x10b
        StrCpy $LauncherError "not a launcher: not a PE32 image"
        Goto refuse
    ${EndIf}
    ; Signed: the certificate directory (entry 4) has a non-zero size.
    IntOp $R0 $9 + 92
    ${_LauncherU32} $R0 $5 $R0   ; NumberOfRvaAndSizes
    IntOp $R1 $9 + 136
    IntOp $R2 $9 + $R5
    ${If} $R0 > 4
    ${AndIf} $R1 <= $R2
        IntOp $R0 $9 + 132
        ${_LauncherU32} $R0 $5 $R0
        ${If} $R0 <> 0
            StrCpy $LauncherError "is signed, and stamping would break its signature; stamp the launcher at build time and sign it then, or sign the installer instead"
            Goto refuse
        ${EndIf}
    ${EndIf}
    ; The section table.
    IntOp $R6 $9 + $R5           ; its start
    IntOp $R7 $R4 * 40
    IntOp $R7 $R6 + $R7          ; its end
    ${If} $R7 > $6
        StrCpy $LauncherError "not a launcher: its section table is truncated"
        Goto refuse
    ${EndIf}
    ; .command first; .data only when there is no .command.
    StrCpy $7 -1
    StrCpy $R8 ""                ; the section's name
    StrCpy $R3 0
    ${DoWhile} $R3 < $R4
        IntOp $R0 $R3 * 40
        IntOp $R0 $R6 + $R0
        ${_LauncherU32} $R1 $5 $R0
        IntOp $R2 $R0 + 4
        ${_LauncherU32} $R2 $5 $R2
        ${If} $R1 = 0x6d6f632e   ; ".com"
        ${AndIf} $R2 = 0x646e616d ; "mand"
            StrCpy $R8 ".command"
            StrCpy $7 $R0
            ${Break}
        ${EndIf}
        ${If} $R1 = 0x7461642e   ; ".dat"
        ${AndIf} $R2 = 0x61      ; "a", then NULs
        ${AndIf} $R8 == ""
            StrCpy $R8 ".data"
            StrCpy $7 $R0
        ${EndIf}
        IntOp $R3 $R3 + 1
    ${Loop}
    ${If} $R8 == ""
        StrCpy $LauncherError "not a launcher: it has no .command or .data section"
        Goto refuse
    ${EndIf}
    IntOp $R0 $7 + 8
    ${_LauncherU32} $R0 $5 $R0   ; VirtualSize
    IntOp $R1 $7 + 16
    ${_LauncherU32} $R1 $5 $R1   ; SizeOfRawData
    IntOp $R2 $7 + 20
    ${_LauncherU32} $R2 $5 $R2   ; PointerToRawData
    StrCpy $7 $R2
    IntOp $R3 $6 - ${_LAUNCHER_AREA_SIZE}
    ${If} $R0 < ${_LAUNCHER_AREA_SIZE}
    ${OrIf} $R1 < ${_LAUNCHER_AREA_SIZE}
    ${OrIf} $R0 < 0
    ${OrIf} $R1 < 0
    ${OrIf} $R2 < $R7
    ${OrIf} $R2 > $R3
        StrCpy $LauncherError "not a launcher: its $R8 section holds no whole command area within the file"
        Goto refuse
    ${EndIf}

    ; --- The new area: the default filler (NULs before offset 48), with
    ; the command and its NUL at the start. ---
    System::Alloc ${_LAUNCHER_AREA_SIZE}
    Pop $R4
    System::Call "kernel32::RtlZeroMemory(p R4, i ${_LAUNCHER_AREA_SIZE})"
    IntOp $R0 $R4 + ${_LAUNCHER_FILLER_START}
    System::Call "kernel32::RtlFillMemory(p R0, i 2, i 0x20)"
    IntOp $R0 $R0 + 2
    System::Call "kernel32::RtlFillMemory(p R0, i ${_LAUNCHER_HASHES}, i 0x23)"
    ; A .data area counts only when it holds a NUL and, after the first,
    ; exactly that filler.
    ${If} $R8 == ".data"
        IntOp $R0 $5 + $7
        System::Call "ntdll::memchr(p R0, i 0, i ${_LAUNCHER_AREA_SIZE}) p .R1 ?c"
        StrCpy $R5 0
        ${If} $R1 <> 0
            IntOp $R2 $R1 - $R0
            IntOp $R2 $R2 + 1           ; after the first NUL
            IntOp $R3 ${_LAUNCHER_AREA_SIZE} - $R2
            IntOp $R6 $R4 + $R2
            IntOp $R1 $R1 + 1
            System::Call "ntdll::RtlCompareMemory(p R1, p R6, i R3) i .R7"
            ${If} $R7 = $R3
                StrCpy $R5 1
            ${EndIf}
        ${EndIf}
        ${If} $R5 <> 1
            System::Free $R4
            StrCpy $LauncherError "not a launcher: its .data section does not begin with a command area"
            Goto refuse
        ${EndIf}
    ${EndIf}
    ${If} $4 > 0
        System::Call "kernel32::RtlMoveMemory(p R4, p r3, i r4)"
    ${EndIf}
    IntOp $R0 $R4 + $4
    System::Call "*$R0(&i1 0)"
    IntOp $R0 $5 + $7
    System::Call "kernel32::RtlMoveMemory(p R0, p R4, i ${_LAUNCHER_AREA_SIZE})"
    System::Free $R4

    ; --- The checksum, when the file has one, over the new bytes. ---
    IntOp $R0 $9 + 64
    ${_LauncherU32} $R1 $5 $R0
    ${If} $R1 <> 0
        IntOp $R0 $5 + $R0
        System::Call "*$R0(i 0)"
        System::Call "imagehlp::CheckSumMappedFile(p r5, i r6, *i .R2, *i .R3) p .R4"
        ${If} $R4 = 0
            StrCpy $LauncherError "cannot compute its PE checksum"
            Goto refuse
        ${EndIf}
        System::Call "*$R0(i R3)"
    ${EndIf}

    ; --- Written beside it, flushed, read back, renamed over it. ---
    System::Call "kernel32::GetCurrentProcessId() i .R0"
    StrCpy $8 "$0.launcher-nsh-$R0.tmp"
    System::Call "kernel32::CreateFileW(w r8, i 0xc0000000, i 0, p 0, i 2, i 0x80, p 0) p .R9 ?e"
    Pop $R0
    ${If} $R9 = -1
        StrCpy $LauncherError "cannot create $8 beside it (Windows error $R0)"
        Goto refuse
    ${EndIf}
    System::Call "kernel32::WriteFile(p R9, p r5, i r6, *i .R1, p 0) i .R0 ?e"
    Pop $R2
    ${If} $R0 <> 0
    ${AndIf} $R1 = $6
        System::Call "kernel32::FlushFileBuffers(p R9) i .R0 ?e"
        Pop $R2
    ${Else}
        StrCpy $R0 0
    ${EndIf}
    ${If} $R0 = 0
        StrCpy $LauncherError "cannot write $8 (Windows error $R2)"
        Goto remove_temporary
    ${EndIf}
    IntOp $R0 $6 + 1
    System::Alloc $R0
    Pop $R4
    IntOp $R3 $6 + 1
    System::Call "kernel32::SetFilePointer(p R9, i 0, p 0, i 0)"
    System::Call "kernel32::ReadFile(p R9, p R4, i R3, *i .R1, p 0) i .R0"
    System::Call "kernel32::CloseHandle(p R9) i .R2"
    StrCpy $R9 -1
    StrCpy $R3 0
    ${If} $R0 <> 0
    ${AndIf} $R1 = $6
    ${AndIf} $R2 <> 0
        System::Call "ntdll::RtlCompareMemory(p R4, p r5, i r6) i .R3"
    ${EndIf}
    System::Free $R4
    ${If} $R3 <> $6
        StrCpy $LauncherError "what was written to $8 does not read back the same"
        Goto remove_temporary
    ${EndIf}
    ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
    System::Call "kernel32::MoveFileExW(w r8, w r0, i 9) i .R0 ?e"
    Pop $R1
    ${If} $R0 = 0
        StrCpy $LauncherError "cannot replace it (Windows error $R1)"
        Goto remove_temporary
    ${EndIf}
    Goto done

remove_temporary:
    ${If} $R9 <> -1
        System::Call "kernel32::CloseHandle(p R9)"
        StrCpy $R9 -1
    ${EndIf}
    System::Call "kernel32::DeleteFileW(w r8)"
refuse:
    StrCpy $LauncherError "$0: $LauncherError"
done:
    ${If} $R9 <> -1
        System::Call "kernel32::CloseHandle(p R9)"
    ${EndIf}
    ${If} $3 <> 0
        System::Free $3
    ${EndIf}
    ${If} $5 <> 0
        System::Free $5
    ${EndIf}
    Pop $R9
    Pop $R8
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Pop $R0
    Pop $9
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    ClearErrors
    StrCmp $LauncherError "" +2
    SetErrors
FunctionEnd

; Sets $LauncherError to the first character of $1 that code page $2 cannot
; hold, as "the command holds 'Ω' (U+03A9), which code page 1252 cannot
; hold". Takes $8 (the length) and $R0 (the conversion's flags); uses the
; scratch registers of _LauncherStamp.
Function _LauncherFirstUnheld
    StrCpy $9 $R0
    StrCpy $R0 0
    ${DoWhile} $R0 < $8
        StrCpy $R1 $1 1 $R0
        System::Call "*(&w2 R1) p .R2"
        System::Call "*$R2(&i2 .R3)"
        System::Free $R2
        IntOp $R3 $R3 & 0xffff
        StrCpy $R4 1
        ; A surrogate pair is one character.
        ${If} $R3 >= 0xd800
        ${AndIf} $R3 < 0xdc00
            StrCpy $R4 2
        ${EndIf}
        StrCpy $R1 $1 $R4 $R0
        ; The character alone, there and back, must come back the same.
        System::Alloc 32
        Pop $R8
        System::Call "*$R8(&w2 R1)"
        IntOp $R2 $R8 + 8
        StrCpy $R6 0
        ${If} $2 = 65001
            System::Call "kernel32::WideCharToMultiByte(i r2, i r9, p R8, i R4, p R2, i 8, p 0, p 0) i .R5"
        ${Else}
            System::Call "kernel32::WideCharToMultiByte(i r2, i r9, p R8, i R4, p R2, i 8, p 0, *i .R6) i .R5"
        ${EndIf}
        StrCpy $R7 0
        ${If} $R5 > 0
        ${AndIf} $R6 = 0
            IntOp $R6 $R8 + 16
            System::Call "kernel32::MultiByteToWideChar(i r2, i 8, p R2, i R5, p R6, i 4) i .R5"
            ${If} $R5 = $R4
                IntOp $R5 $R4 * 2
                System::Call "ntdll::RtlCompareMemory(p R6, p R8, i R5) i .R2"
                ${If} $R2 = $R5
                    StrCpy $R7 1
                ${EndIf}
            ${EndIf}
        ${EndIf}
        ${If} $R7 = 0
        ${AndIf} $R4 = 2
            ; The code point of the pair.
            System::Call "*$R8(&i2 .R3, &i2 .R6)"
            IntOp $R3 $R3 & 0x3ff
            IntOp $R6 $R6 & 0x3ff
            IntOp $R3 $R3 << 10
            IntOp $R3 $R3 | $R6
            IntOp $R3 $R3 + 0x10000
        ${EndIf}
        System::Free $R8
        ${If} $R7 = 0
            IntFmt $R3 "%04X" $R3
            StrCpy $LauncherError "the command holds '$R1' (U+$R3), which code page $2 cannot hold"
            Return
        ${EndIf}
        IntOp $R0 $R0 + $R4
    ${Loop}
    StrCpy $LauncherError "the command cannot be converted exactly to code page $2"
FunctionEnd

!endif
