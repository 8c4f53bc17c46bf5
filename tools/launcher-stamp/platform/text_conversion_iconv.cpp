// The conversions through glibc's iconv, with code page N named "CPN".
#include <errno.h>
#include <iconv.h>

#include "platform/text_conversion.h"

namespace {

const char utf32[] = "UTF-32LE";  // no byte order mark

// Converts all of `input` from one encoding to another, flushing what a
// stateful converter holds back. Sets `incomplete` when the input ends
// inside a character.
std::optional<std::string> convert(const char* to, const char* from, std::string_view input,
                                   bool* incomplete = nullptr)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == iconv_t(-1)) return std::nullopt;
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t in_left = input.size();
    char* out = output.data();
    size_t out_left = output.size();
    bool done = iconv(converter, &in, &in_left, &out, &out_left) != size_t(-1) &&
                iconv(converter, nullptr, nullptr, &out, &out_left) != size_t(-1);
    if (incomplete != nullptr) *incomplete = !done && errno == EINVAL;
    iconv_close(converter);
    if (!done) return std::nullopt;
    output.resize(output.size() - out_left);
    return output;
}

std::string code_page_name(unsigned code_page)
{
    return "CP" + std::to_string(code_page);
}

std::u32string from_utf32(const std::string& bytes)
{
    std::u32string points;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        auto byte = [&](size_t i) { return char32_t(static_cast<unsigned char>(bytes[at + i])); };
        points += byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    }
    return points;
}

std::string to_utf32(std::u32string_view points)
{
    std::string bytes;
    for (char32_t point : points)
        for (int i = 0; i < 4; ++i) bytes += char((point >> (8 * i)) & 0xff);
    return bytes;
}

class IconvTable final : public CharacterTable {
public:
    std::optional<std::string> encode(unsigned code_page, char32_t character) const override
    {
        return convert(code_page_name(code_page).c_str(), utf32,
                       to_utf32(std::u32string_view(&character, 1)));
    }

    std::optional<std::pair<std::u32string, size_t>> decode(unsigned code_page,
                                                            std::string_view bytes) const override
    {
        std::string name = code_page_name(code_page);
        for (size_t length = 1; length <= bytes.size(); ++length) {
            bool incomplete = false;
            std::optional<std::string> points =
                convert(utf32, name.c_str(), bytes.substr(0, length), &incomplete);
            if (points) return std::pair{from_utf32(*points), length};
            if (!incomplete) return std::nullopt;
        }
        return std::nullopt;
    }
};

}  // namespace

const CharacterTable& system_character_table()
{
    static const IconvTable table;
    return table;
}

unsigned machine_code_page()
{
    return 0;
}
