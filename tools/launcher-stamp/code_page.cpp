#include "code_page.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "text_conversion.h"

namespace {

constexpr unsigned utf8_code_page = 65001;

bool is_double_byte(unsigned code_page)
{
    return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

std::string describe_number(char32_t character)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", unsigned(character));
    return number;
}

std::string describe(char32_t character)
{
    return "'" + code_points_to_utf8(std::u32string(1, character)) + "' (" +
           describe_number(character) + ")";
}

std::string describe_byte(unsigned char byte, size_t offset)
{
    char number[8];
    std::snprintf(number, sizeof number, "0x%02x", byte);
    return std::string("the byte ") + number + " at offset " + std::to_string(offset);
}

const char not_utf8[] =
    "the command is not valid UTF-8 text; give its exact bytes with --command-file";

// Characters that no code page holds here, whatever a platform's table
// says: glibc's and Windows' tables disagree on them, and none belongs in
// a command. The C1 controls stand, in Windows' single-byte tables, for
// the bytes that mean nothing else; the private-use characters, in
// Windows' double-byte tables, for a machine's own end-user-defined
// characters, which read differently from machine to machine.
const char* kind_never_held(char32_t character)
{
    if (character >= 0x80 && character <= 0x9f) return "a control character";
    if ((character >= 0xe000 && character <= 0xf8ff) || character >= 0xf0000)
        return "a private-use character";
    return nullptr;
}

// Where glibc's tables and Windows' differ otherwise, the tool follows
// Windows, where the launcher runs: code page 950 writes these box-drawing
// characters as Windows does (both tables read either form as the same
// character), and code page 1255 holds U+05BA, which glibc's lacks.
// (tools/code-page-table/compare.sh finds such differences.)
struct WindowsChoice {
    unsigned code_page;
    char32_t character;
    std::string_view bytes;
};
constexpr WindowsChoice windows_choices[] = {
    {950, 0x2550, "\xf9\xf9"}, {950, 0x255e, "\xf9\xe9"}, {950, 0x2561, "\xf9\xeb"},
    {950, 0x256a, "\xf9\xea"}, {1255, 0x05ba, "\xca"},
};

const WindowsChoice* windows_choice_for(unsigned code_page, char32_t character)
{
    for (const WindowsChoice& choice : windows_choices)
        if (choice.code_page == code_page && choice.character == character) return &choice;
    return nullptr;
}

const WindowsChoice* windows_choice_at(unsigned code_page, std::string_view bytes)
{
    for (const WindowsChoice& choice : windows_choices)
        if (choice.code_page == code_page && bytes.starts_with(choice.bytes)) return &choice;
    return nullptr;
}

std::string never_held(char32_t character, const char* kind)
{
    return "the command holds " + describe_number(character) + ", " + kind +
           ", which launcher-stamp stores in no code page";
}

// The bytes of `character` in `code_page`, exactly, or nothing.
std::optional<std::string> exact_bytes(unsigned code_page, char32_t character)
{
    if (const WindowsChoice* choice = windows_choice_for(code_page, character))
        return std::string(choice->bytes);
    size_t longest = is_double_byte(code_page) ? 2 : 1;
    std::optional<std::string> one = encode_character(code_page, character);
    if (!one || one->empty() || one->size() > longest) return std::nullopt;
    auto back = decode_character(code_page, *one);
    bool exact = back && back->second == one->size() && back->first.size() == 1 &&
                 back->first[0] == character;
    return exact ? one : std::nullopt;
}

// The first character of `bytes` in a code page other than UTF-8, and how
// many bytes it takes.
std::optional<std::pair<std::u32string, size_t>> character_at(unsigned code_page,
                                                              std::string_view bytes)
{
    if (const WindowsChoice* choice = windows_choice_at(code_page, bytes))
        return std::pair{std::u32string(1, choice->character), choice->bytes.size()};
    return decode_character(code_page, bytes.substr(0, std::min<size_t>(2, bytes.size())));
}

// The first UTF-8 character of `bytes`: a lead byte and its continuation
// bytes, or nothing when they are not one valid character.
std::optional<std::pair<std::u32string, size_t>> utf8_character(std::string_view bytes)
{
    size_t length = 1;
    while (length < std::min<size_t>(4, bytes.size()) &&
           (static_cast<unsigned char>(bytes[length]) & 0xc0) == 0x80)
        ++length;
    std::optional<std::u32string> points = utf8_to_code_points(bytes.substr(0, length));
    if (!points || points->size() != 1) return std::nullopt;
    return std::pair{*points, length};
}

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
    std::string encoded;
    for (char32_t character : *characters) {
        if (const char* kind = kind_never_held(character)) {
            error = never_held(character, kind);
            return false;
        }
        if (code_page == utf8_code_page) continue;
        std::optional<std::string> one = exact_bytes(code_page, character);
        if (!one) {
            error = "the command holds " + describe(character) + ", which code page " +
                    std::to_string(code_page) + " cannot hold";
            return false;
        }
        encoded += *one;
    }
    bytes = code_page == utf8_code_page ? text : std::move(encoded);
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
    if (const char* kind = kind_never_held(first)) {
        error = never_held(first, kind);
        return false;
    }
    error = "the command holds " + describe(first) +
            ", which the launcher reads as the machine's ANSI code page says: name that code "
            "page with --codepage (1252 for Western European languages, 932 for Japanese, ...), "
            "or give the command's exact bytes with --command-file";
    return false;
}

bool decode_bytes(const std::string& bytes, unsigned code_page, std::string& text,
                  std::string& error)
{
    std::u32string characters;
    for (size_t at = 0; at < bytes.size();) {
        std::string_view rest(bytes.data() + at, bytes.size() - at);
        std::optional<std::pair<std::u32string, size_t>> one;
        if (code_page == utf8_code_page) {
            one = utf8_character(rest);
            if (!one) {
                error = "the stored command is not valid UTF-8 text, which code page 65001 needs";
                return false;
            }
        } else {
            one = character_at(code_page, rest);
        }
        // A character that no code page holds here reads as none.
        if (!one || std::any_of(one->first.begin(), one->first.end(),
                                [](char32_t c) { return kind_never_held(c) != nullptr; })) {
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
