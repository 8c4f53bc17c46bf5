/* launcher-stamp.dll: stamping a launcher at install time, for installers
 * (NSIS's System plug-in, Inno Setup's external functions, a Windows
 * Installer custom action). A 32-bit DLL, statically linked, that imports
 * only Windows' own DLLs. Its exports have undecorated names and are
 * __stdcall; every string is UTF-16.
 *
 * It runs launcher-stamp's own code, the code that `launcher-stamp set`
 * runs, so it refuses and warns as `set` does, in the same words, writes
 * the same bytes, and replaces the file all or nothing.
 *
 * Result codes: 0 done; 1 refused (FILE unchanged); 2 a bad call (a null
 * pointer, a buffer of 0 characters, an empty file name, a code page that
 * launcher-stamp does not know, text that is not valid UTF-16).
 *
 * `message` gets the text that launcher-stamp would print on standard error
 * for the same run, one line each, lines separated by "\r\n", without a
 * final newline: on 1 the refusal line ("launcher-stamp: FILE: reason");
 * on 0 the warning lines ("launcher-stamp: FILE: warning: ..."), or "" when
 * there are none; on 2 a line that says what was wrong with the call, when
 * the buffer can take it. A message longer than the buffer is cut at
 * `message_chars - 1` characters (one fewer rather than half of a surrogate
 * pair) and always NUL-terminated.
 *
 * `code_page` 0 means the machine's ANSI code page (GetACP); otherwise one
 * that launcher-stamp's --codepage accepts (874, 932, 936, 949, 950,
 * 1250-1258, 65001).
 */
#ifndef LAUNCHER_STAMP_DLL_H
#define LAUNCHER_STAMP_DLL_H

#include <windows.h>

#include <msiquery.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stamps the launcher FILE with COMMAND, as `launcher-stamp set FILE COMMAND
 * --codepage N` does. */
int __stdcall LauncherStampSet(const wchar_t* file, const wchar_t* command, unsigned code_page,
                               wchar_t* message, unsigned message_chars);

/* Checks COMMAND as LauncherStampSet would for a launcher named FILE, which
 * need not exist yet (a folder page checks before anything is installed),
 * and writes nothing. */
int __stdcall LauncherStampCheck(const wchar_t* file, const wchar_t* command, unsigned code_page,
                                 wchar_t* message, unsigned message_chars);

/* Reads the command of the launcher FILE back, as `launcher-stamp show FILE
 * --codepage N` reads it, into `command` (NUL-terminated; refused when it
 * does not fit `command_chars`). A signed launcher's message on 0 is the
 * note that show gives. */
int __stdcall LauncherStampRead(const wchar_t* file, unsigned code_page, wchar_t* command,
                                unsigned command_chars, wchar_t* message, unsigned message_chars);

/* A Windows Installer custom action (Binary table, DllEntry
 * "LauncherStampMsi", deferred): reads CustomActionData "FILE<TAB>COMMAND",
 * stamps as LauncherStampSet with the machine's code page, logs the message
 * lines to the install log (INSTALLMESSAGE_INFO), and returns ERROR_SUCCESS,
 * or ERROR_INSTALL_FAILURE on a refusal or a bad CustomActionData (the
 * message also as INSTALLMESSAGE_ERROR). */
UINT __stdcall LauncherStampMsi(MSIHANDLE install);

#ifdef __cplusplus
}
#endif

#endif
