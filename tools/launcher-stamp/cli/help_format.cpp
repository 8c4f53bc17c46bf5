#include "cli/help_format.h"

#include "cli/help_layout.h"

std::string HelpFormatter::make_option(const CLI::Option* option, bool is_positional) const
{
    return help_entry(make_option_name(option, is_positional) + make_option_opts(option),
                      make_option_desc(option), get_column_width(), width_);
}

std::string HelpFormatter::make_subcommand(const CLI::App* subcommand) const
{
    return help_entry(subcommand->get_display_name(true), subcommand->get_description(),
                      get_column_width(), width_);
}

std::string HelpFormatter::make_description(const CLI::App* app) const
{
    return wrap_paragraphs(CLI::Formatter::make_description(app), width_);
}

std::string HelpFormatter::make_footer(const CLI::App* app) const
{
    return wrap_paragraphs(CLI::Formatter::make_footer(app), width_);
}
