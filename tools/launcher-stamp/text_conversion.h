// The conversions that code_page.cpp builds on, from the platform: iconv
// on Linux (text_conversion_iconv.cpp), the Windows API on Windows
// (text_conversion_windows.cpp). Nothing here knows a code page's table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Unicode code points of UTF-8 text, or nothing when it is not valid UTF-8.
std::optional<std::u32string> utf8_to_code_points(std::string_view utf8);
std::string code_points_to_utf8(std::u32string_view code_points);

// The bytes of `character` in `code_page`, or nothing when the code page
// has none for it (it may return a look-alike; the caller checks).
std::optional<std::string> encode_character(unsigned code_page, char32_t character);

// What the first character of `bytes` stands for in `code_page` and how
// many bytes it takes, or nothing when those bytes stand for no character.
std::optional<std::pair<std::u32string, size_t>> decode_character(unsigned code_page,
                                                                  std::string_view bytes);
