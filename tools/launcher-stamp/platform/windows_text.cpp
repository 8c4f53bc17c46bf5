#include <windows.h>

#include "platform/windows_text.h"

std::optional<std::wstring> utf8_to_wide(std::string_view utf8)
{
    if (utf8.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()),
                                     nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::optional<std::string> wide_to_utf8(std::wstring_view wide)
{
    if (wide.empty()) return std::string();
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), int(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
    if (length == 0) return std::nullopt;
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), int(wide.size()), utf8.data(),
                        length, nullptr, nullptr);
    return utf8;
}

std::wstring wide(const std::string& utf8)
{
    return utf8_to_wide(utf8).value_or(L"");
}

std::string system_reason(unsigned long code)
{
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = length != 0 ? std::wstring(text, length) : L"";
    LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                               reason.back() == L'.' || reason.back() == L' '))
        reason.pop_back();
    std::optional<std::string> words = wide_to_utf8(reason);
    if (reason.empty() || !words) return "error " + std::to_string(code);
    return *words;
}

std::string system_error(const std::string& what, unsigned long code)
{
    return what + ": " + system_reason(code);
}

std::string system_error(const std::string& what)
{
    return system_error(what, GetLastError());
}

HMODULE load_system_library(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0) return nullptr;
    if (length >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
}
