// --help, wrapped to the width of the terminal: CLI11's formatter puts
// each description on one line, however long. The wrapping itself is
// help_layout.h's.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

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
    size_t width_;
};
