#include "core/code_page.h"

#include <algorithm>

#include "core/utf8.h"

namespace {

bool is_double_byte(unsigned code_page)
{
    return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

// Characters that no code page holds here, whatever a platform's table
// says: glibc's and Windows' tables disagree on them, and none belongs in
// a command. The C1 controls stand, in Windows' single-byte tables, for
// the bytes that mean nothing else; the private-use characters, in
// Windows' double-byte tables, for a machine's own end-user-defined
// characters, which read differently from machine to machine.
bool is_never_held(char32_t character)
{
    return (character >= 0x80 && character <= 0x9f) ||
           (character >= 0xe000 && character <= 0xf8ff) || character >= 0xf0000;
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

// The bytes of `character` in `code_page`, exactly, or nothing.
std::optional<std::string> exact_bytes(unsigned code_page, char32_t character,
                                       const CharacterTable& table)
{
    if (const WindowsChoice* choice = windows_choice_for(code_page, character))
        return std::string(choice->bytes);
    size_t longest = is_double_byte(code_page) ? 2 : 1;
    std::optional<std::string> one = table.encode(code_page, character);
    if (!one || one->empty() || one->size() > longest) return std::nullopt;
    auto back = table.decode(code_page, *one);
    bool exact = back && back->second == one->size() && back->first.size() == 1 &&
                 back->first[0] == character;
    return exact ? one : std::nullopt;
}

// The first character of `bytes` in a code page other than UTF-8, and how
// many bytes it takes.
std::optional<std::pair<std::u32string, size_t>> character_at(unsigned code_page,
                                                              std::string_view bytes,
                                                              const CharacterTable& table)
{
    if (const WindowsChoice* choice = windows_choice_at(code_page, bytes))
        return std::pair{std::u32string(1, choice->character), choice->bytes.size()};
    return table.decode(code_page, bytes.substr(0, std::min<size_t>(2, bytes.size())));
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

bool is_supported_code_page(unsigned code_page)
{
    return code_page == 874 || is_double_byte(code_page) ||
           (code_page >= 1250 && code_page <= 1258) || code_page == utf8_code_page;
}

Result<std::string> encode_text(std::string_view text, unsigned code_page,
                                const CharacterTable& table)
{
    std::optional<std::u32string> characters = utf8_to_code_points(text);
    if (!characters) return failure(Code::not_utf8);
    std::string encoded;
    for (char32_t character : *characters) {
        if (is_never_held(character))
            return failure(Code::character_never_held, {.value = character});
        if (code_page == utf8_code_page) continue;
        std::optional<std::string> one = exact_bytes(code_page, character, table);
        if (!one)
            return failure(Code::character_not_held, {.value = character, .limit = code_page});
        encoded += *one;
    }
    return code_page == utf8_code_page ? std::string(text) : encoded;
}

Result<std::string> take_ascii_text(std::string_view text)
{
    auto other = std::find_if(text.begin(), text.end(), [](char c) { return c & 0x80; });
    if (other == text.end()) return std::string(text);
    std::optional<std::u32string> characters = utf8_to_code_points(text);
    if (!characters) return failure(Code::not_utf8);
    char32_t first =
        *std::find_if(characters->begin(), characters->end(), [](char32_t c) { return c >= 0x80; });
    if (is_never_held(first)) return failure(Code::character_never_held, {.value = first});
    return failure(Code::character_needs_code_page, {.value = first});
}

Result<std::string> decode_bytes(std::string_view bytes, unsigned code_page,
                                 const CharacterTable& table)
{
    std::u32string characters;
    for (size_t at = 0; at < bytes.size();) {
        std::string_view rest = bytes.substr(at);
        std::optional<std::pair<std::u32string, size_t>> one;
        if (code_page == utf8_code_page) {
            one = utf8_character(rest);
            if (!one) return failure(Code::stored_not_utf8);
        } else {
            one = character_at(code_page, rest, table);
        }
        // A character that no code page holds here reads as none.
        if (!one || std::any_of(one->first.begin(), one->first.end(), is_never_held))
            return failure(
                Code::byte_stands_for_nothing,
                {.offset = at, .value = static_cast<unsigned char>(bytes[at]), .limit = code_page});
        characters += one->first;
        at += one->second;
    }
    return code_points_to_utf8(characters);
}
