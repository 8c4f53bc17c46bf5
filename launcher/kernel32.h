// The KERNEL32 functions the launcher calls, and nothing else of the
// Windows API. In the Windows build they bind to KERNEL32.dll's exports;
// in the native test build a stand-in of the tests' own defines them, so
// that the launcher's logic runs and is checked on the build machine.
#pragma once

#if defined(_WIN32)
#define KERNEL32_IMPORT extern "C" __declspec(dllimport)
#define KERNEL32_CALL __stdcall
#else
#define KERNEL32_IMPORT extern "C"
#define KERNEL32_CALL
#endif

KERNEL32_IMPORT char* KERNEL32_CALL GetCommandLineA();
KERNEL32_IMPORT int KERNEL32_CALL IsDBCSLeadByte(unsigned char byte);
KERNEL32_IMPORT char* KERNEL32_CALL lstrcpyA(char* destination, const char* source);
KERNEL32_IMPORT char* KERNEL32_CALL lstrcatA(char* destination, const char* source);
KERNEL32_IMPORT unsigned KERNEL32_CALL WinExec(const char* command_line, unsigned show_state);
KERNEL32_IMPORT void KERNEL32_CALL ExitProcess(unsigned exit_code) __attribute__((noreturn));
