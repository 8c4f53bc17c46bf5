#include "code_page.h"

#include <algorithm>
#include <cstdio>

#include "text_conversion.h"

namespace {

constexpr unsigned utf8_code_page = 65001;

bool is_double_byte(unsigned code_page)
{
    return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

std::string describe(char32_t character)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", unsigned(character));
    return "'" + code_points_to_utf8(std::u32string(1, character)) + "' (" + number + ")";
}

std::string describe_byte(unsigned char byte, size_t offset)
{
    char number[8];
    std::snprintf(number, sizeof number, "0x%02x", byte);
    return std::string("the byte ") + number + " at offset " + std::to_string(offset);
}

const char not_utf8[] =
    "the command is not valid UTF-8 text; give its exact bytes with --command-file";

}  // namespace

const char supported_code_pages[] = "874, 932, 936, 949, 950, 1250 to 1258, and 65001 (UTF-8)";

bool is_supported_code_page(unsigned code_page)
{
    return code_page == 874 || is_double_byte(code_page) ||
           (code_page >= 1250 && code_page <= 1258) || code_page == utf8_code_page;
}

bool encode_text(const std::string& text, unsigned code_page, std::string& bytes,
                 std::string& error)
{
    std::optional<std::u32string> characters = utf8_to_code_points(text);
    if (!characters) {
        error = not_utf8;
        return false;
    }
    if (code_page == utf8_code_page) {
        bytes = text;
        return true;
    }
    size_t longest = is_double_byte(code_page) ? 2 : 1;
    std::string encoded;
    for (char32_t character : *characters) {
        std::optional<std::string> one = encode_character(code_page, character);
        bool exact = false;
        if (one && !one->empty() && one->size() <= longest) {
            auto back = decode_character(code_page, *one);
            exact = back && back->second == one->size() && back->first.size() == 1 &&
                    back->first[0] == character;
        }
        if (!exact) {
            error = "the command holds " + describe(character) + ", which code page " +
                    std::to_string(code_page) + " cannot hold";
            return false;
        }
        encoded += *one;
    }
    bytes = std::move(encoded);
    return true;
}

bool take_ascii_text(const std::string& text, std::string& bytes, std::string& error)
{
    auto other = std::find_if(text.begin(), text.end(), [](char c) { return c & 0x80; });
    if (other == text.end()) {
        bytes = text;
        return true;
    }
    std::optional<std::u32string> characters = utf8_to_code_points(text);
    if (!characters) {
        error = not_utf8;
        return false;
    }
    char32_t first =
        *std::find_if(characters->begin(), characters->end(), [](char32_t c) { return c >= 0x80; });
    error = "the command holds " + describe(first) +
            ", which the launcher reads as the machine's ANSI code page says: name that code "
            "page with --codepage (1252 for Western European languages, 932 for Japanese, ...), "
            "or give the command's exact bytes with --command-file";
    return false;
}

bool decode_bytes(const std::string& bytes, unsigned code_page, std::string& text,
                  std::string& error)
{
    if (code_page == utf8_code_page) {
        if (!utf8_to_code_points(bytes)) {
            error = "the stored command is not valid UTF-8 text, which code page 65001 needs";
            return false;
        }
        text = bytes;
        return true;
    }
    std::u32string characters;
    for (size_t at = 0; at < bytes.size();) {
        std::string_view rest(bytes.data() + at, std::min<size_t>(2, bytes.size() - at));
        auto one = decode_character(code_page, rest);
        if (!one) {
            error = "the stored command holds " +
                    describe_byte(static_cast<unsigned char>(bytes[at]), at) +
                    ", which stands for no character in code page " + std::to_string(code_page);
            return false;
        }
        characters += one->first;
        at += one->second;
    }
    text = code_points_to_utf8(characters);
    return true;
}
