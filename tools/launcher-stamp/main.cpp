// launcher-stamp: makes launchers, and shows, sets and verifies the
// command that a launcher starts. This file only reads the options and
// hands them to subcommands.cpp.
//
// Exit status: 0 done, 1 refused (one line on standard error says why),
// 2 a usage error.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "code_page.h"
#include "console.h"
#include "help_format.h"
#include "subcommands.h"

#if defined(_WIN32)
#include "windows_text.h"
#endif

namespace {

const char synopsis[] =
    "usage: launcher-stamp new OUT COMMAND [--codepage N] [--allow-unquoted] [--force]\n"
    "       launcher-stamp set FILE COMMAND [-o OUT] [--codepage N] [--allow-unquoted] [--force]\n"
    "       launcher-stamp show FILE [--codepage N]\n"
    "       launcher-stamp verify FILE [--codepage N]\n"
    "(--command-file PATH in place of COMMAND gives the command's exact bytes)";

int usage_error(const std::string& message)
{
    write_message("launcher-stamp: " + message);
    write_message(synopsis);
    return 2;
}

void add_code_page_option(CLI::App& command, std::optional<unsigned>& code_page,
                          const char* description)
{
    command.add_option("--codepage", code_page, description)->option_text("N");
}

void add_stamp_options(CLI::App& command, StampOptions& options)
{
    auto* text = command.add_option(
        "COMMAND", options.command.text,
        "the command line to start: the program, quoted if its path has a blank, and its "
        "options (the launcher appends a space and its own arguments)");
    command
        .add_option("--command-file", options.command.file,
                    "take the command's exact bytes from PATH, unconverted (one trailing "
                    "newline, LF or CRLF, is dropped)")
        ->option_text("PATH")
        ->excludes(text);
    add_code_page_option(command, options.command.code_page,
                         "the ANSI code page of the Windows machines that will run the launcher, "
                         "which COMMAND is converted to (on Windows the machine's own is the "
                         "default; elsewhere COMMAND must then be ASCII)");
    command.add_flag("--allow-unquoted", options.allow_unquoted,
                     "accept a program path with a blank that is not quoted");
    command.add_flag("--force", options.force,
                     "stamp or replace a signed launcher, removing its signature (sign it again "
                     "afterwards)");
}

int run(std::vector<std::string> arguments)
{
    CLI::App app(
        "Makes launchers, and shows, sets and verifies the command that a launcher "
        "starts.",
        "launcher-stamp");
    app.set_version_flag("--version", "launcher-stamp " LAUNCHER_STAMP_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 done, 1 refused (a line on standard error says why), 2 a usage error.");
    // --help fits the terminal, or 80 columns when there is none to ask (and
    // 40 on a narrower one).
    const size_t help_width = std::max<size_t>(terminal_columns().value_or(80), 40);
    app.formatter(std::make_shared<HelpFormatter>(help_width));

    StampOptions new_options, set_options;
    std::string file, output;
    std::optional<unsigned> reading_code_page;
    const char* reading_description =
        "print the command as text, read in code page N, instead of as its bytes";

    CLI::App* make = app.add_subcommand("new", "write a new launcher at OUT that starts COMMAND");
    make->add_option("OUT", file, "the launcher to write")->required();
    add_stamp_options(*make, new_options);

    CLI::App* set = app.add_subcommand("set", "give the launcher FILE a new COMMAND, in place");
    set->add_option("FILE", file, "the launcher")->required();
    add_stamp_options(*set, set_options);
    set->add_option("-o,--output", output, "write the result to OUT and leave FILE as it is")
        ->option_text("OUT");

    CLI::App* show = app.add_subcommand("show", "print the command that the launcher FILE starts");
    show->add_option("FILE", file, "the launcher")->required();
    add_code_page_option(*show, reading_code_page, reading_description);

    CLI::App* verify = app.add_subcommand(
        "verify", "check that FILE is a genuine launcher, changed only by stamping and signing");
    verify->add_option("FILE", file, "the launcher")->required();
    add_code_page_option(*verify, reading_code_page, reading_description);

    for (CLI::App* command : {make, set, show, verify})
        command->formatter(std::make_shared<HelpFormatter>(help_width - 2));

    const std::vector<std::string> commands{"new", "set", "show", "verify"};
    if (!arguments.empty() && !arguments[0].starts_with("-") &&
        std::find(commands.begin(), commands.end(), arguments[0]) == commands.end())
        return usage_error("unknown command '" + arguments[0] +
                           "'; the commands are new, set, show and verify");
    try {
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        write_output_text(app.help("", CLI::AppFormatMode::All));
        return 0;
    } catch (const CLI::CallForVersion& version) {
        write_output_text(version.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        return usage_error(error.what());
    }

    for (const auto& code_page :
         {new_options.command.code_page, set_options.command.code_page, reading_code_page})
        if (code_page && !is_supported_code_page(*code_page))
            return usage_error("--codepage " + std::to_string(*code_page) +
                               " is not a code page that launcher-stamp knows; it knows " +
                               supported_code_pages);
    for (const CLI::App* stamping : {make, set}) {
        const StampOptions& options = stamping == make ? new_options : set_options;
        if (stamping->parsed() && stamping->count("COMMAND") == 0 && options.command.file.empty())
            return usage_error(stamping->get_name() + " needs a COMMAND, or --command-file PATH");
    }

    if (make->parsed()) return new_launcher(file, new_options);
    if (set->parsed()) return set_launcher(file, output, set_options);
    if (show->parsed()) return show_launcher(file, reading_code_page);
    return verify_launcher(file, reading_code_page);
}

}  // namespace

#if defined(_WIN32)
// UTF-16 arguments, so that any file name and any text can be given.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::optional<std::string> argument = wide_to_utf8(argv[i]);
        if (!argument)
            return usage_error("argument " + std::to_string(i) + " is not valid Unicode");
        arguments.push_back(*argument);
    }
    return run(std::move(arguments));
}
#else
int main(int argc, char** argv)
{
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
