#include "core/command_rules.h"

#include <algorithm>
#include <cstring>

#include "stored_command.h"

namespace {

std::string lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return text;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_blank_alone(const std::string& command)
{
    return std::all_of(command.begin(), command.end(), is_blank);
}

bool ends_in_program_extension(const std::string& word)
{
    std::string lower = lower_ascii(word);
    for (const char* extension : {".exe", ".com", ".bat", ".cmd"})
        if (lower.ends_with(extension)) return true;
    return false;
}

// A word that begins an argument rather than going on with a path: an
// option, a quoted or %NAME% argument, or a path of its own.
bool begins_an_argument(const std::string& word)
{
    return word[0] == '-' || word[0] == '/' || word[0] == '"' || word[0] == '%' ||
           word[0] == '\\' || (word.size() >= 2 && is_letter(word[0]) && word[1] == ':');
}

// Where the program path of an unquoted command ends, as its writer meant
// it. WinExec tries the first word, then the first two, and so on; the
// path runs on past a blank when a later word goes on with it: one that
// ends in a program extension (which ends the path), or one that holds a
// backslash, up to the first word that begins an argument.
size_t unquoted_program_end(const std::string& command)
{
    size_t first_end = std::min(command.find_first_of(" \t"), command.size());
    if (ends_in_program_extension(command.substr(0, first_end))) return first_end;
    size_t end = first_end;
    for (size_t at = first_end; at < command.size();) {
        size_t start = command.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        size_t stop = std::min(command.find_first_of(" \t", start), command.size());
        std::string word = command.substr(start, stop - start);
        if (begins_an_argument(word)) break;
        if (ends_in_program_extension(word)) return stop;
        if (word.find('\\') != std::string::npos) end = stop;
        at = stop;
    }
    return end;
}

// The command split where the program ends: the program's path, without
// quotes, and the arguments after it.
struct CommandParts {
    std::string program, arguments;
};

CommandParts parts_of(const std::string& command)
{
    if (size_t start = command.find_first_not_of(" \t"); start != 0 && start != std::string::npos)
        return parts_of(command.substr(start));
    if (!command.empty() && command[0] == '"') {
        size_t close = command.find('"', 1);
        if (close == std::string::npos) return {command.substr(1), ""};
        return {command.substr(1, close - 1), command.substr(close + 1)};
    }
    size_t end = unquoted_program_end(command);
    return {command.substr(0, end), command.substr(end)};
}

bool is_full_path(const std::string& program)
{
    // C:\..., or C:/..., which Windows reads alike.
    if (program.size() >= 3 && is_letter(program[0]) && program[1] == ':' &&
        (program[2] == '\\' || program[2] == '/'))
        return true;
    // \\server\share\..., and so \\?\C:\... too.
    return program.size() >= 4 && program.compare(0, 2, "\\\\") == 0 && program[2] != '\\' &&
           program.find('\\', 3) != std::string::npos;
}

std::string file_name_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of the program's file name, lower case, without its dot:
// letters and digits after the last dot, or "" when there are none.
std::string extension_of(const std::string& program)
{
    std::string name = file_name_of(program);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return "";
    std::string extension = lower_ascii(name.substr(dot + 1));
    bool plain = std::all_of(extension.begin(), extension.end(),
                             [](char c) { return is_letter(c) || (c >= '0' && c <= '9'); });
    return plain ? extension : "";
}

// Where System32 begins in a program path under \Windows\System32\ or
// \WINNT\System32\ of a drive, or npos.
size_t system32_at(const std::string& program)
{
    std::string path = lower_ascii(program);
    std::replace(path.begin(), path.end(), '/', '\\');
    size_t drive = path.starts_with("\\\\?\\") ? 4 : 0;
    if (path.size() < drive + 3 || !is_letter(path[drive]) || path[drive + 1] != ':' ||
        path[drive + 2] != '\\')
        return std::string::npos;
    for (const char* folder : {"windows\\system32\\", "winnt\\system32\\"})
        if (path.compare(drive + 3, std::strlen(folder), folder) == 0)
            return path.find('\\', drive + 3) + 1;
    return std::string::npos;
}

// The cmd.exe switch (/c or /k, as written) that has it run a command,
// when the program is cmd.exe; else "".
std::string cmd_run_switch(const CommandParts& parts)
{
    std::string name = lower_ascii(file_name_of(parts.program));
    if (name != "cmd" && name != "cmd.exe") return "";
    for (size_t at = 0; at < parts.arguments.size();) {
        size_t start = parts.arguments.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        size_t stop = std::min(parts.arguments.find_first_of(" \t", start), parts.arguments.size());
        std::string word = parts.arguments.substr(start, stop - start);
        std::string lower = lower_ascii(word);
        if (lower.starts_with("/c") || lower.starts_with("/k")) return word.substr(0, 2);
        at = stop;
    }
    return "";
}

// The first %NAME% in `text`, or "".
std::string first_variable(const std::string& text)
{
    for (size_t open = text.find('%'); open != std::string::npos; open = text.find('%', open + 1)) {
        size_t close = text.find_first_of("% \t\"", open + 1);
        if (close != std::string::npos && text[close] == '%' && close > open + 1)
            return text.substr(open, close - open + 1);
    }
    return "";
}

// A quoted argument that was meant to close with a backslash before its
// quote: to the started program's argument parser, an odd run of
// backslashes before a quote makes it a quote mark, so the argument runs
// on, and the arguments end inside a quote, which takes in the launcher's
// own arguments. Gives the first such argument, from its opening quote to
// the quote that was meant to close it, or "".
std::string argument_with_escaped_close(const std::string& arguments)
{
    bool quoted = false;
    size_t opened = 0, backslashes = 0;
    std::string meant;
    for (size_t i = 0; i < arguments.size(); ++i) {
        char c = arguments[i];
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            bool looks_closing = i + 1 == arguments.size() || is_blank(arguments[i + 1]);
            if (backslashes % 2 == 0) {
                quoted = !quoted;
                opened = i;
            } else if (quoted && looks_closing && meant.empty()) {
                meant = arguments.substr(opened, i - opened + 1);
            }
        }
        backslashes = 0;
    }
    return quoted ? meant : "";
}

}  // namespace

Status check_command(const std::string& command, bool allow_unquoted)
{
    if (command.size() > size_t(stored_command_capacity))
        return failure(Code::command_too_long, {.size = command.size()});
    if (size_t nul = command.find('\0'); nul != std::string::npos)
        return failure(Code::command_holds_nul, {.offset = nul});
    std::string program_on =
        command.substr(std::min(command.find_first_not_of(" \t"), command.size()));
    if (!program_on.empty() && program_on[0] == '"' && program_on.find('"', 1) == std::string::npos)
        return failure(Code::quote_never_closed, {.bytes = program_on.substr(1)});
    if (allow_unquoted || program_on.empty() || program_on[0] == '"') return {};

    // A blank in the path means that WinExec would try a shorter path first.
    std::string path = parts_of(program_on).program;
    if (std::none_of(path.begin(), path.end(), is_blank)) return {};
    return failure(Code::unquoted_path_with_blank, {.bytes = path});
}

std::vector<Warning> command_warnings(const std::string& command, const std::string& launcher_path)
{
    std::vector<Warning> warnings;
    auto warn = [&](WarningCode code, Facts facts = {}) {
        warnings.push_back({code, std::move(facts)});
    };
    bool empty = is_blank_alone(command);
    if (empty)
        warn(WarningCode::command_empty);
    else if (is_blank(command[0]))
        warn(WarningCode::command_begins_with_blank);

    auto control = std::find_if(command.begin(), command.end(),
                                [](char c) { return (c >= 0x01 && c <= 0x1f) || c == 0x7f; });
    if (control != command.end())
        warn(WarningCode::control_byte, {.offset = size_t(std::distance(command.begin(), control)),
                                         .value = static_cast<unsigned char>(*control)});

    CommandParts parts = parts_of(command);
    const std::string& program = parts.program;
    if (!empty && !is_full_path(program))
        warn(WarningCode::program_not_full_path, {.bytes = program});

    if (size_t at = system32_at(program); at != std::string::npos)
        warn(WarningCode::program_under_system32,
             {.bytes = program,
              .other_bytes = program.substr(0, at) + "Sysnative" + program.substr(at + 8)});

    std::string extension = extension_of(program);
    std::string cmd_switch = cmd_run_switch(parts);
    bool run_by_cmd = extension == "bat" || extension == "cmd" || !cmd_switch.empty();
    if (extension == "bat" || extension == "cmd")
        warn(WarningCode::program_is_batch_file, {.bytes = program});
    else if (!cmd_switch.empty())
        warn(WarningCode::command_runs_cmd, {.bytes = cmd_switch});
    else if (!extension.empty() && extension != "exe" && extension != "com")
        warn(WarningCode::program_not_startable, {.name = extension, .bytes = program});

    // cmd.exe expands %NAME% in the arguments that it reads again.
    std::string variable = first_variable(run_by_cmd ? program : command);
    if (!variable.empty()) warn(WarningCode::environment_variable, {.bytes = variable});

    if (std::string argument = argument_with_escaped_close(parts.arguments); !argument.empty()) {
        std::string inside = argument.substr(1, argument.size() - 2);
        inside.erase(inside.find_last_not_of('\\') + 1);
        warn(WarningCode::backslash_before_quote, {.bytes = argument, .other_bytes = inside});
    }

    std::string name = lower_ascii(file_name_of(launcher_path));
    for (const char* word : {"install", "setup", "update", "patch"}) {
        if (name.find(word) == std::string::npos) continue;
        warn(WarningCode::installer_name, {.name = word});
        break;
    }
    return warnings;
}
