#include "core/utf8.h"

size_t utf8_sequence_at(std::string_view text, size_t at, char32_t& value)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at >= text.size()) return 0;
    unsigned char lead = byte(at);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xe  ? 3
                    : (lead >> 3) == 0x1e ? 4
                                          : 0;
    if (length == 0 || length > text.size() - at) return 0;
    value = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        value = value << 6 | (byte(at + i) & 0x3f);
    }
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    return length;
}

std::optional<std::u32string> utf8_to_code_points(std::string_view text)
{
    std::u32string points;
    for (size_t at = 0; at < text.size();) {
        char32_t value = 0;
        size_t length = utf8_sequence_at(text, at, value);
        if (length == 0) return std::nullopt;
        points += value;
        at += length;
    }
    return points;
}

std::string code_points_to_utf8(std::u32string_view code_points)
{
    std::string text;
    for (char32_t point : code_points) {
        auto put = [&](char32_t bits) { text += static_cast<char>(bits); };
        if (point < 0x80) {
            put(point);
        } else if (point < 0x800) {
            put(0xc0 | point >> 6);
            put(0x80 | (point & 0x3f));
        } else if (point < 0x10000) {
            put(0xe0 | point >> 12);
            put(0x80 | (point >> 6 & 0x3f));
            put(0x80 | (point & 0x3f));
        } else {
            put(0xf0 | point >> 18);
            put(0x80 | (point >> 12 & 0x3f));
            put(0x80 | (point >> 6 & 0x3f));
            put(0x80 | (point & 0x3f));
        }
    }
    return text;
}
