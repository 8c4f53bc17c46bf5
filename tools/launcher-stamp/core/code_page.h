// The launcher's text: 8-bit bytes in the ANSI code page of the Windows
// machine that runs it, never converted there. launcher-stamp takes text
// as Unicode (UTF-8 on Linux, UTF-16 arguments on Windows) and stores the
// bytes that such a machine reads as exactly that text, or refuses.
//
// A character is stored only when the code page holds it as one character
// of its own (one byte, or two in the double-byte code pages) that reads
// back as the same character. So no best-fit look-alike (Ω as O, ¥ as \)
// and no decomposition (ế as e, circumflex and acute) is ever stored.
//
// The Linux tool and the Windows one decide alike for every character and
// byte: the C1 controls (U+0080 to U+009F) and the private-use characters
// are held by no code page, whatever a platform's table says, and where
// glibc's tables differ from Windows' otherwise, both follow Windows'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

// The code pages that --codepage accepts: the ANSI code pages of Windows,
// and 65001 (UTF-8), which Windows can be set to use as its ANSI one.
inline constexpr unsigned utf8_code_page = 65001;
bool is_supported_code_page(unsigned code_page);

// A code page's table, from the platform (platform/text_conversion.h):
// nothing here knows one.
class CharacterTable {
public:
    // The bytes of `character` in `code_page`, or nothing when the code
    // page has none for it; it may give a look-alike, which the rules
    // below refuse.
    virtual std::optional<std::string> encode(unsigned code_page, char32_t character) const = 0;
    // What the first character of `bytes` stands for in `code_page` and how
    // many bytes it takes, or nothing when they stand for no character.
    virtual std::optional<std::pair<std::u32string, size_t>> decode(
        unsigned code_page, std::string_view bytes) const = 0;

protected:
    ~CharacterTable() = default;
};

// The bytes that a machine with `code_page` reads as `text` (UTF-8), or
// the first character that it cannot hold exactly.
Result<std::string> encode_text(std::string_view text, unsigned code_page,
                                const CharacterTable& table);

// `text` itself when it is ASCII, which every ANSI code page reads alike;
// else its first other character.
Result<std::string> take_ascii_text(std::string_view text);

// The text (UTF-8) that `bytes` stand for in `code_page`, or the first
// byte that stands for no character there.
Result<std::string> decode_bytes(std::string_view bytes, unsigned code_page,
                                 const CharacterTable& table);
