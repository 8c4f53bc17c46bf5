// --help's layout, wrapped to a width in columns: the text work behind
// help_format.h, with no CLI11 in it, so that the tests need none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `text` broken at blanks into lines of at most `width` columns (a UTF-8
// character is one column). A word longer than that has a line of its
// own; the line breaks already in `text` are kept.
std::vector<std::string> wrap_text(std::string_view text, size_t width);

// A description or footer, wrapped to `width` columns (20 at the least),
// keeping whether it ends in a line break.
std::string wrap_paragraphs(const std::string& text, size_t width);

// One option's or subcommand's entry, as CLI11 lays it out: the name
// indented by two, then its help from column `column` on, wrapped to what
// is left of `width` (20 columns at the least), or from the next line when
// the name reaches the column.
std::string help_entry(const std::string& name, const std::string& help, size_t column,
                       size_t width);
