// UTF-8, the text that launcher-stamp takes and writes everywhere but in
// the launcher's own area: read strictly (no overlong form, no surrogate,
// nothing past U+10FFFF), since a name or a command that is not UTF-8 is
// shown byte by byte and never taken for text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The length of the UTF-8 sequence that starts at `at`, with its code
// point in `value`; 0 when no valid sequence starts there.
size_t utf8_sequence_at(std::string_view text, size_t at, char32_t& value);

// The code points of `text`, or nothing when it is not valid UTF-8.
std::optional<std::u32string> utf8_to_code_points(std::string_view text);

// The UTF-8 of `code_points`, which must be Unicode scalar values.
std::string code_points_to_utf8(std::u32string_view code_points);
