// The conversions through the Windows API, with the flags that make it
// refuse rather than guess: MB_ERR_INVALID_CHARS, WC_ERR_INVALID_CHARS and
// WC_NO_BEST_FIT_CHARS with a used-default check.
#include <windows.h>

#include "platform/text_conversion.h"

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

class WindowsTable final : public CharacterTable {
public:
    std::optional<std::string> encode(unsigned code_page, char32_t character) const override
    {
        std::wstring units = to_utf16(std::u32string_view(&character, 1));
        char bytes[8];
        BOOL used_default = FALSE;
        int length =
            WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, units.data(), int(units.size()),
                                bytes, sizeof bytes, nullptr, &used_default);
        if (length == 0 || used_default) return std::nullopt;
        return std::string(bytes, size_t(length));
    }

    std::optional<std::pair<std::u32string, size_t>> decode(unsigned code_page,
                                                            std::string_view bytes) const override
    {
        if (bytes.empty()) return std::nullopt;
        size_t length = IsDBCSLeadByteEx(code_page, static_cast<unsigned char>(bytes[0])) ? 2 : 1;
        if (length > bytes.size()) return std::nullopt;
        wchar_t units[4];
        int count = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), int(length),
                                        units, 4);
        if (count == 0) return std::nullopt;
        return std::pair{from_utf16(std::wstring(units, size_t(count))), length};
    }
};

}  // namespace

const CharacterTable& system_character_table()
{
    static const WindowsTable table;
    return table;
}

unsigned machine_code_page()
{
    return GetACP();
}
