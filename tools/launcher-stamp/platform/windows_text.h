// launcher-stamp.exe keeps all text as UTF-8 inside and speaks UTF-16 to
// Windows: arguments, file names and console output. And the system DLLs
// that only some runs need, loaded when they are needed.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// Nothing when the text is not valid UTF-8 or UTF-16 (a lone surrogate).
std::optional<std::wstring> utf8_to_wide(std::string_view utf8);
std::optional<std::string> wide_to_utf8(std::wstring_view wide);

// For names that came in as UTF-16 and so convert back whole.
std::wstring wide(const std::string& utf8);

// Windows' own words for the error `code`, without the closing period.
std::string system_reason(unsigned long code);

// "WHAT: REASON", with Windows' own words for the error `code` (by default
// the last one), without the closing period.
std::string system_error(const std::string& what, unsigned long code);
std::string system_error(const std::string& what);

// The system's own DLL `name` (L"xmllite.dll"), loaded by its full path in
// the system folder, so that no other folder can offer one; null, with the
// reason in GetLastError(), when it cannot be loaded.
HMODULE load_system_library(const wchar_t* name);

// The function `name` of `library`, as the type Function; null when it has
// none.
template <typename Function>
Function library_function(HMODULE library, const char* name)
{
    // Through void (*)(), the one function type that converts to any other
    // without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}
