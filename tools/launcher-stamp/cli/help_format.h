// --help, wrapped to the width of the terminal: CLI11's formatter puts
// each description on one line, however long.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

// `text` broken at blanks into lines of at most `width` columns (a UTF-8
// character is one column). A word longer than that has a line of its
// own; the line breaks already in `text` are kept.
std::vector<std::string> wrap_text(std::string_view text, size_t width);

// CLI11's layout, with the descriptions, the footer and the options' help
// wrapped to `width` columns. A subcommand's help is indented by two, so
// its formatter is given two columns less.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(size_t width) : width_(width) {}

    std::string make_option(const CLI::Option* option, bool is_positional) const override;
    std::string make_subcommand(const CLI::App* subcommand) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;

private:
    std::string name_and_help(const std::string& name, const std::string& help) const;
    std::string wrapped(const std::string& text) const;

    size_t width_;
};
