// launcher-stamp: makes launchers, and shows, sets, verifies and checks
// the command that a launcher starts. This file only reads the options and
// hands them to subcommands.cpp.
//
// Exit status: 0 done, 1 refused (one line on standard error says why),
// 2 a usage error, 3 (verify) a signature that cannot be checked here.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "cli/help_format.h"
#include "cli/subcommands.h"
#include "core/code_page.h"
#include "messages/messages.h"
#include "platform/console.h"

#if defined(_WIN32)
#include "platform/windows_text.h"
#endif

namespace {

const char supported_code_pages[] = "874, 932, 936, 949, 950, 1250 to 1258, and 65001 (UTF-8)";

const char synopsis[] =
    "usage: launcher-stamp new OUT COMMAND [--codepage N] [--allow-unquoted] [--force]\n"
    "                          [--program PATH]\n"
    "       launcher-stamp set FILE COMMAND [-o OUT] [--codepage N] [--allow-unquoted] [--force]\n"
    "                          [--program PATH]\n"
    "       launcher-stamp show FILE [--codepage N]\n"
    "       launcher-stamp verify FILE [--codepage N]\n"
    "       launcher-stamp check FILE [--program PATH] [--codepage N]\n"
    "(--command-file PATH in place of COMMAND gives the command's exact bytes)";

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at <= text.size();) {
        size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

int usage_error(const std::string& message)
{
    write_message(escaped_line("launcher-stamp: " + message));
    for (const std::string& line : split_lines(synopsis)) write_message(line);
    return 2;
}

// --codepage N as typed; read_code_page reads it once CLI11 is done.
void add_code_page_option(CLI::App& command, std::optional<std::string>& code_page,
                          const char* description)
{
    command.add_option("--codepage", code_page, description)->option_text("N");
}

// N in decimal, whatever zeros lead it (CLI11 would read 01252 as octal);
// "" when it is fine, else the usage error.
std::string read_code_page(const std::optional<std::string>& typed,
                           std::optional<unsigned>& code_page)
{
    if (!typed) return "";
    const std::string& text = *typed;
    unsigned number = 0;
    auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number, 10);
    bool digits = !text.empty() && end == text.data() + text.size() &&
                  (fault == std::errc() || fault == std::errc::result_out_of_range);
    if (!digits)
        return "--codepage needs a code page number, such as 1252, not '" + text +
               "'; launcher-stamp knows " + supported_code_pages;
    if (fault != std::errc() || !is_supported_code_page(number))
        return "--codepage " + text + " is not a code page that launcher-stamp knows; it knows " +
               supported_code_pages;
    code_page = number;
    return "";
}

void add_program_option(CLI::App& command, std::string& program)
{
    command
        .add_option("--program", program,
                    "read the program's own file, PATH, and warn when it is not a Windows "
                    "program, when its manifest asks for administrator rights (the launcher "
                    "cannot start it then), or when it is a console program")
        ->option_text("PATH");
}

void add_stamp_options(CLI::App& command, StampOptions& options,
                       std::optional<std::string>& typed_code_page)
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
    add_code_page_option(command, typed_code_page,
                         "the ANSI code page of the Windows machines that will run the launcher, "
                         "which COMMAND is converted to (on Windows the machine's own is the "
                         "default; elsewhere COMMAND must then be ASCII)");
    command.add_flag("--allow-unquoted", options.allow_unquoted,
                     "accept a program path with a blank that is not quoted");
    command.add_flag("--force", options.force,
                     "stamp or replace a signed launcher, removing its signature (sign it again "
                     "afterwards)");
    add_program_option(command, options.program);
}

int run(std::vector<std::string> arguments)
{
    CLI::App app(
        "Makes launchers, and shows, sets, verifies and checks the command that a "
        "launcher starts.",
        "launcher-stamp");
    app.set_version_flag("--version", "launcher-stamp " LAUNCHER_STAMP_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 done, 1 refused (a line on standard error says why), 2 a usage error, 3 "
        "a genuine launcher whose signature verify cannot check here.");
    // --help fits the terminal, or 80 columns when there is none to ask (and
    // 40 on a narrower one).
    const size_t help_width = std::max<size_t>(terminal_columns().value_or(80), 40);
    app.formatter(std::make_shared<HelpFormatter>(help_width));

    StampOptions new_options, set_options;
    std::optional<std::string> typed_new_code_page, typed_set_code_page;
    std::string file, output, program;
    std::optional<unsigned> reading_page;
    std::optional<std::string> typed_reading_code_page;
    const char* reading_description =
        "print the command as text, read in code page N, instead of as its bytes";

    CLI::App* make = app.add_subcommand("new", "write a new launcher at OUT that starts COMMAND");
    make->add_option("OUT", file, "the launcher to write")->required();
    add_stamp_options(*make, new_options, typed_new_code_page);

    CLI::App* set = app.add_subcommand("set", "give the launcher FILE a new COMMAND, in place");
    set->add_option("FILE", file, "the launcher")->required();
    add_stamp_options(*set, set_options, typed_set_code_page);
    set->add_option("-o,--output", output, "write the result to OUT and leave FILE as it is")
        ->option_text("OUT");

    CLI::App* show = app.add_subcommand("show", "print the command that the launcher FILE starts");
    show->add_option("FILE", file, "the launcher")->required();
    add_code_page_option(*show, typed_reading_code_page, reading_description);

    CLI::App* verify = app.add_subcommand(
        "verify", "check that FILE is a genuine launcher, changed only by stamping and signing");
    verify->add_option("FILE", file, "the launcher")->required();
    add_code_page_option(*verify, typed_reading_code_page, reading_description);

    CLI::App* check = app.add_subcommand(
        "check",
        "print every warning that new and set would give for the command of FILE, and what they "
        "would refuse; never writes (exit 0: nothing to report, 1: findings)");
    check->add_option("FILE", file, "the launcher")->required();
    add_program_option(*check, program);
    add_code_page_option(*check, typed_reading_code_page,
                         "show the command's text in the warnings as read in code page N");

    for (CLI::App* command : {make, set, show, verify, check})
        command->formatter(std::make_shared<HelpFormatter>(help_width - 2));

    const std::vector<std::string> commands{"new", "set", "show", "verify", "check"};
    if (!arguments.empty() && !arguments[0].starts_with("-") &&
        std::find(commands.begin(), commands.end(), arguments[0]) == commands.end())
        return usage_error("unknown command '" + arguments[0] +
                           "'; the commands are new, set, show, verify and check");
    try {
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        write_output_text(app.help("", CLI::AppFormatMode::All));
        return 0;
    } catch (const CLI::CallForVersion& version) {
        write_output_text(version.what());
        return 0;
    } catch (const CLI::ExtrasError& error) {
        // CLI11 lists them last first; they are named here as typed.
        std::vector<std::string> extras = app.remaining(true);
        if (extras.empty()) return usage_error(error.what());
        std::string message = extras.size() == 1 ? "The following argument was not expected:"
                                                 : "The following arguments were not expected:";
        for (const std::string& extra : extras) message += " " + extra;
        return usage_error(message);
    } catch (const CLI::ParseError& error) {
        return usage_error(error.what());
    }

    // An empty name names no file: never take it for an absent one.
    const StampOptions& used_options = make->parsed() ? new_options : set_options;
    if (file.empty())
        return usage_error(std::string(make->parsed() ? "OUT" : "FILE") +
                           " is empty; give a file name");
    if (set->parsed() && set->count("--output") != 0 && output.empty())
        return usage_error("-o OUT is empty; give a file name");
    if ((make->parsed() || set->parsed()) &&
        (make->parsed() ? make : set)->count("--command-file") != 0 &&
        used_options.command.file.empty())
        return usage_error("--command-file PATH is empty; give a file name");

    for (auto [typed, code_page] : {std::pair{&typed_new_code_page, &new_options.command.code_page},
                                    {&typed_set_code_page, &set_options.command.code_page},
                                    {&typed_reading_code_page, &reading_page}})
        if (std::string error = read_code_page(*typed, *code_page); !error.empty())
            return usage_error(error);
    for (const CLI::App* stamping : {make, set}) {
        const StampOptions& options = stamping == make ? new_options : set_options;
        if (stamping->parsed() && stamping->count("COMMAND") == 0 && options.command.file.empty())
            return usage_error(stamping->get_name() + " needs a COMMAND, or --command-file PATH");
    }

    if (make->parsed()) return new_command(file, new_options);
    if (set->parsed()) return set_command(file, output, set_options);
    if (show->parsed()) return show_command(file, reading_page);
    if (check->parsed()) return check_command_of(file, program, reading_page);
    return verify_command(file, reading_page);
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
