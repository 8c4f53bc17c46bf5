#include "cli/help_format.h"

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

std::string HelpFormatter::name_and_help(const std::string& name, const std::string& help) const
{
    // As CLI11 lays it out: the name, then the help from the column on, or
    // on the next line when the name reaches the column.
    size_t column = get_column_width();
    std::string out = "  " + name;
    if (help.empty()) return out + "\n";
    std::string indent(column, ' ');
    if (out.size() >= column) {
        out += "\n" + indent;
    } else {
        out.resize(column, ' ');
    }
    std::vector<std::string> lines =
        wrap_text(help, std::max(width_ > column ? width_ - column : 0, narrowest_help));
    for (size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\n" + indent) + lines[i];
    return out + "\n";
}

std::string HelpFormatter::wrapped(const std::string& text) const
{
    if (text.empty()) return text;
    bool ends_in_newline = text.back() == '\n';
    std::string out;
    for (const std::string& line :
         wrap_text(std::string_view(text).substr(0, text.size() - ends_in_newline),
                   std::max(width_, narrowest_help)))
        out += line + "\n";
    if (!ends_in_newline) out.pop_back();
    return out;
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool is_positional) const
{
    return name_and_help(make_option_name(option, is_positional) + make_option_opts(option),
                         make_option_desc(option));
}

std::string HelpFormatter::make_subcommand(const CLI::App* subcommand) const
{
    return name_and_help(subcommand->get_display_name(true), subcommand->get_description());
}

std::string HelpFormatter::make_description(const CLI::App* app) const
{
    return wrapped(CLI::Formatter::make_description(app));
}

std::string HelpFormatter::make_footer(const CLI::App* app) const
{
    return wrapped(CLI::Formatter::make_footer(app));
}
