#include "command_checks.h"

#include <algorithm>
#include <cstdio>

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

// Where the program path of an unquoted command ends: after the first
// program extension that ends a word, or npos when there is none.
size_t unquoted_program_end(const std::string& command)
{
    std::string lower = lower_ascii(command);
    size_t end = std::string::npos;
    for (const char* extension : {".exe", ".com", ".bat", ".cmd"}) {
        for (size_t at = lower.find(extension); at != std::string::npos;
             at = lower.find(extension, at + 1)) {
            size_t after = at + 4;
            if (after == lower.size() || is_blank(lower[after])) {
                end = std::min(end, after);
                break;
            }
        }
    }
    return end;
}

bool is_full_path(const std::string& program)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // C:\..., or C:/..., which Windows reads alike.
    if (program.size() >= 3 && letter(program[0]) && program[1] == ':' &&
        (program[2] == '\\' || program[2] == '/'))
        return true;
    // \\server\share\..., and so \\?\C:\... too.
    return program.size() >= 4 && program.compare(0, 2, "\\\\") == 0 && program[2] != '\\' &&
           program.find('\\', 3) != std::string::npos;
}

std::string control_byte_name(unsigned char byte)
{
    switch (byte) {
        case '\t':
            return " (a tab)";
        case '\n':
            return " (a line feed)";
        case '\r':
            return " (a carriage return)";
        case 0x1b:
            return " (an escape)";
        case 0x7f:
            return " (a delete)";
        default:
            return "";
    }
}

std::string file_name_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program part of a command: within the quotes when it begins with
// one, else up to the first program extension that ends a word, or up to
// the first blank when it has none.
std::string program_of(const std::string& command)
{
    if (!command.empty() && command[0] == '"') {
        size_t close = command.find('"', 1);
        return command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    size_t end = unquoted_program_end(command);
    if (end == std::string::npos) end = command.find_first_of(" \t");
    return command.substr(0, end);
}

}  // namespace

std::string check_command(const std::string& command, bool allow_unquoted, const ShowBytes& show)
{
    if (command.size() > size_t(stored_command_capacity))
        return "the command is " + std::to_string(command.size()) +
               " bytes long, more than the limit of " + std::to_string(stored_command_capacity) +
               " bytes; shorten it";
    if (size_t nul = command.find('\0'); nul != std::string::npos)
        return "the command holds a NUL byte at offset " + std::to_string(nul) +
               ", which would end it there; remove it";
    if (allow_unquoted || command.empty() || command[0] == '"') return "";

    // A blank before the program's extension means that WinExec would try
    // a shorter path first.
    size_t end = unquoted_program_end(command);
    if (end == std::string::npos) return "";
    std::string path = command.substr(0, end);
    if (std::none_of(path.begin(), path.end(), is_blank)) return "";
    return "the program path \"" + show(path) +
           "\" holds a blank but is not quoted, so Windows may start the program named by its "
           "first word instead; put the path in double quotes, or pass --allow-unquoted";
}

std::vector<std::string> command_warnings(const std::string& command,
                                          const std::string& launcher_path, const ShowBytes& show)
{
    std::vector<std::string> warnings;
    if (command.empty())
        warnings.push_back(
            "the command is empty; the launcher will start whatever its "
            "arguments name");

    auto control = std::find_if(command.begin(), command.end(),
                                [](char c) { return (c >= 0x01 && c <= 0x1f) || c == 0x7f; });
    if (control != command.end()) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(*control));
        warnings.push_back("the command holds the control byte " + std::string(byte) +
                           control_byte_name(static_cast<unsigned char>(*control)) + " at offset " +
                           std::to_string(std::distance(command.begin(), control)) +
                           ", which the started program receives as it is; was it pasted "
                           "along with the command?");
    }

    std::string program = program_of(command);
    if (!command.empty() && !is_full_path(program))
        warnings.push_back("the program \"" + show(program) +
                           "\" is not named by a full path (such as C:\\...\\program.exe), so "
                           "Windows searches for it, first in the launcher's own folder and the "
                           "current folder: a program of that name put there would be started");

    std::string name = lower_ascii(file_name_of(launcher_path));
    for (const char* word : {"install", "setup", "update", "patch"}) {
        if (name.find(word) == std::string::npos) continue;
        warnings.push_back("the file name holds \"" + std::string(word) +
                           "\", which makes Windows take the launcher for an installer and ask "
                           "to run it as administrator (it carries no manifest that says "
                           "otherwise); give it another name");
        break;
    }
    return warnings;
}
