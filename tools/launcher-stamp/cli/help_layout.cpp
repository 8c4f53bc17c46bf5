#include "cli/help_layout.h"

#include <algorithm>

namespace {

size_t columns(std::string_view text)
{
    return size_t(
        std::count_if(text.begin(), text.end(), [](char byte) { return (byte & 0xc0) != 0x80; }));
}

// A description column narrower than this is no help: on a very narrow
// terminal the lines run over instead.
constexpr size_t narrowest_help = 20;

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, size_t width)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view paragraph = text.substr(start, end - start);
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            size_t word_start = paragraph.find_first_not_of(' ', at);
            if (word_start == std::string_view::npos) break;
            size_t word_end = std::min(paragraph.find(' ', word_start), paragraph.size());
            std::string_view word = paragraph.substr(word_start, word_end - word_start);
            if (!line.empty() && columns(line) + 1 + columns(word) > width) {
                lines.push_back(line);
                line.clear();
            }
            if (!line.empty()) line += ' ';
            line += word;
            at = word_end;
        }
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string wrap_paragraphs(const std::string& text, size_t width)
{
    if (text.empty()) return text;
    bool ends_in_newline = text.back() == '\n';
    std::string out;
    for (const std::string& line :
         wrap_text(std::string_view(text).substr(0, text.size() - ends_in_newline),
                   std::max(width, narrowest_help)))
        out += line + "\n";
    if (!ends_in_newline) out.pop_back();
    return out;
}

std::string help_entry(const std::string& name, const std::string& help, size_t column,
                       size_t width)
{
    std::string out = "  " + name;
    if (help.empty()) return out + "\n";
    std::string indent(column, ' ');
    if (out.size() >= column) {
        out += "\n" + indent;
    } else {
        out.resize(column, ' ');
    }
    std::vector<std::string> lines =
        wrap_text(help, std::max(width > column ? width - column : 0, narrowest_help));
    for (size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\n" + indent) + lines[i];
    return out + "\n";
}
