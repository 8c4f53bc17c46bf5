// launcher-stamp: shows and sets the stored command of a built launcher.
//
//   launcher-stamp show FILE
//   launcher-stamp set FILE COMMAND [-o OUT] [--allow-unquoted] [--force]
//   launcher-stamp set FILE --command-file PATH [-o OUT] [...]
//
// Exit status: 0 done, 1 refused (one line on standard error says why),
// 2 a usage error.
#include <cstdio>
#include <cstring>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

#include "file_io.h"
#include "launcher_file.h"

namespace {

const char usage[] =
    "usage: launcher-stamp show FILE\n"
    "       launcher-stamp set FILE COMMAND [options]\n"
    "       launcher-stamp set FILE --command-file PATH [options]\n"
    "\n"
    "show prints the command that the launcher FILE starts. set gives it a new\n"
    "command, in place, of up to 1050 bytes; the launcher appends a space and its\n"
    "own arguments to it.\n"
    "\n"
    "  --command-file PATH  take the command's exact bytes from PATH (one trailing\n"
    "                       newline, LF or CRLF, is dropped)\n"
    "  -o, --output OUT     write the stamped launcher to OUT, leave FILE as it is\n"
    "  --allow-unquoted     accept a program path with a blank that is not quoted\n"
    "  --force              stamp a signed launcher (its signature becomes invalid)\n"
    "  --help               print this help\n";

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "launcher-stamp: %s\n%s", message.c_str(), usage);
    return 2;
}

int refuse(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "launcher-stamp: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

int show(const std::string& path)
{
    Bytes file;
    std::string error;
    if (!read_whole_file(path, file, error)) return refuse(path, error);
    CommandArea area = find_command_area(file);
    if (!area.found) return refuse(path, area.error);
    std::string command;
    if (!read_command_in_file(file, area, command, error)) return refuse(path, error);
    command += '\n';
    std::fwrite(command.data(), 1, command.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : refuse(path, "cannot write to standard output");
}

struct SetOptions {
    std::string file, output, command, command_file;
    bool have_command = false, allow_unquoted = false, force = false;
};

int set(const SetOptions& options)
{
    const std::string& path = options.file;
    std::string command = options.command;
    std::string error;
    if (!options.command_file.empty()) {
        Bytes bytes;
        if (!read_whole_file(options.command_file, bytes, error))
            return refuse(options.command_file, error);
        command.assign(bytes.begin(), bytes.end());
        if (command.size() >= 2 && command.compare(command.size() - 2, 2, "\r\n") == 0)
            command.resize(command.size() - 2);
        else if (!command.empty() && command.back() == '\n')
            command.pop_back();
    }
    if (std::string reason = check_command(command, options.allow_unquoted); !reason.empty())
        return refuse(path, reason);

    Bytes file;
    if (!read_whole_file(path, file, error)) return refuse(path, error);
    CommandArea area = find_command_area(file);
    if (!area.found) return refuse(path, area.error);
    if (area.signed_with_certificate && !options.force)
        return refuse(path,
                      "signed with an Authenticode certificate, which stamping would "
                      "invalidate; stamp the unsigned launcher first, then sign it (or "
                      "pass --force)");

    stamp_command(file, area, command);
    const std::string& target = options.output.empty() ? path : options.output;
    if (!replace_file(target, path, file, error)) return refuse(target, error);
    if (command.empty())
        std::fprintf(stderr,
                     "launcher-stamp: %s: warning: the command is empty; the launcher will "
                     "start whatever its arguments name\n",
                     target.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // show prints the command's bytes as they are
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
    if (args.empty()) return usage_error("a command is needed: show or set");

    if (args[0] == "show") {
        if (args.size() != 2 || args[1].empty()) return usage_error("show takes one FILE");
        return show(args[1]);
    }
    if (args[0] != "set") return usage_error("unknown command '" + args[0] + "'");

    SetOptions options;
    std::vector<std::string> operands;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (arg == "-o" || arg == "--output") {
            if (!value(options.output) || options.output.empty())
                return usage_error(arg + " needs a file name");
        } else if (arg == "--command-file") {
            if (!value(options.command_file) || options.command_file.empty())
                return usage_error("--command-file needs a file name");
        } else if (arg == "--allow-unquoted") {
            options.allow_unquoted = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--") {
            operands.insert(operands.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-' && operands.size() != 1) {
            return usage_error("unknown option '" + arg + "'");
        } else {
            operands.push_back(arg);
        }
    }
    size_t wanted = options.command_file.empty() ? 2 : 1;
    if (operands.size() != wanted || operands[0].empty())
        return usage_error(options.command_file.empty()
                               ? "set takes FILE and COMMAND (or FILE and --command-file PATH)"
                               : "set takes FILE, and --command-file gives the command");
    options.file = operands[0];
    if (wanted == 2) options.command = operands[1];
    return set(options);
}
