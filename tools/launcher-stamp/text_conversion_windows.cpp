// The conversions through the Windows API, with the flags that make it
// refuse rather than guess: MB_ERR_INVALID_CHARS, WC_ERR_INVALID_CHARS and
// WC_NO_BEST_FIT_CHARS with a used-default check.
#include <windows.h>

#include "code_page.h"
#include "text_conversion.h"
#include "windows_text.h"

namespace {

std::u32string from_utf16(const std::wstring& units)
{
    std::u32string points;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < units.size())
            unit = 0x10000 + ((unit - 0xd800) << 10) + (char32_t(units[++i]) - 0xdc00);
        points += unit;
    }
    return points;
}

std::wstring to_utf16(std::u32string_view points)
{
    std::wstring units;
    for (char32_t point : points) {
        if (point >= 0x10000) {
            units += wchar_t(0xd800 + ((point - 0x10000) >> 10));
            units += wchar_t(0xdc00 + ((point - 0x10000) & 0x3ff));
        } else {
            units += wchar_t(point);
        }
    }
    return units;
}

}  // namespace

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

std::string system_error(const std::string& what, unsigned long code)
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
    if (reason.empty()) return what + ": error " + std::to_string(code);
    return what + ": " + wide_to_utf8(reason).value_or("error " + std::to_string(code));
}

std::string system_error(const std::string& what)
{
    return system_error(what, GetLastError());
}

std::optional<std::u32string> utf8_to_code_points(std::string_view utf8)
{
    std::optional<std::wstring> units = utf8_to_wide(utf8);
    if (!units) return std::nullopt;
    return from_utf16(*units);
}

std::string code_points_to_utf8(std::u32string_view code_points)
{
    return wide_to_utf8(to_utf16(code_points)).value_or("");
}

std::optional<std::string> encode_character(unsigned code_page, char32_t character)
{
    std::wstring units = to_utf16(std::u32string_view(&character, 1));
    char bytes[8];
    BOOL used_default = FALSE;
    int length =
        WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, units.data(), int(units.size()), bytes,
                            sizeof bytes, nullptr, &used_default);
    if (length == 0 || used_default) return std::nullopt;
    return std::string(bytes, size_t(length));
}

std::optional<std::pair<std::u32string, size_t>> decode_character(unsigned code_page,
                                                                  std::string_view bytes)
{
    if (bytes.empty()) return std::nullopt;
    size_t length = IsDBCSLeadByteEx(code_page, static_cast<unsigned char>(bytes[0])) ? 2 : 1;
    if (length > bytes.size()) return std::nullopt;
    wchar_t units[4];
    int count =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), int(length), units, 4);
    if (count == 0) return std::nullopt;
    return std::pair{from_utf16(std::wstring(units, size_t(count))), length};
}

unsigned machine_code_page()
{
    return GetACP();
}
