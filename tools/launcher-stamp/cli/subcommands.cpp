#include "cli/subcommands.h"

#include <cstdio>

#include "commands/signature_check.h"
#include "core/carried_launchers.h"
#include "core/code_page.h"
#include "core/command_rules.h"
#include "core/genuine_launcher.h"
#include "core/launcher_image.h"
#include "core/program_facts.h"
#include "messages/messages.h"
#include "platform/console.h"
#include "platform/text_conversion.h"
#include "replace/file_replacement.h"
#include "stored_command.h"

namespace {

int refuse(const std::string& file, const std::string& reason)
{
    write_message(file_line(file, reason));
    return 1;
}

void warn(const std::string& file, const std::string& warning)
{
    write_message(file_line(file, "warning: " + warning));
}

// The code page that stored bytes are read in, when known: the one given,
// else, on Windows, the machine's own.
std::optional<unsigned> reading_code_page(std::optional<unsigned> given)
{
    if (given) return given;
    if (unsigned own = machine_code_page(); own != 0) return own;
    return std::nullopt;
}

// Stored bytes as a message shows them.
ShowBytes show_bytes_in(std::optional<unsigned> given)
{
    return [code_page = reading_code_page(given)](const std::string& bytes) {
        return shown_bytes(bytes, code_page);
    };
}

// The words for an error of reading a file, one too large said as for a
// file of its role: `too_large`.
std::string file_reason(Error error, Code too_large)
{
    if (error.code == Code::file_too_large) error.code = too_large;
    return reason_for(error, {});
}

// The bytes to store for the command the user gave.
bool command_bytes(const CommandInput& input, std::string& bytes, std::string& error)
{
    if (!input.file.empty()) {
        // A command of the most bytes, and its newline, CRLF.
        const size_t longest = size_t(stored_command_capacity) + 2;
        Result<Bytes> content = read_regular_file(input.file, longest);
        if (!content) {
            error = input.file + ": " + file_reason(content.error(), Code::command_file_too_large);
            return false;
        }
        bytes.assign(content->begin(), content->end());
        if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
            bytes.resize(bytes.size() - 2);
        else if (!bytes.empty() && bytes.back() == '\n')
            bytes.pop_back();
        return true;
    }
    Result<std::string> converted = take_ascii_text(input.text);
    if (std::optional<unsigned> code_page = reading_code_page(input.code_page))
        converted = encode_text(input.text, *code_page, system_character_table());
    if (!converted) {
        error = reason_for(converted.error(), {});
        return false;
    }
    bytes = *converted;
    return true;
}

struct Launcher {
    Bytes file;
    LauncherImage image;
};

bool read_launcher(const std::string& path, Launcher& launcher, std::string& error)
{
    Result<Bytes> file = read_regular_file(path, launcher_file_limit);
    if (!file) {
        error = file_reason(file.error(), Code::launcher_too_large);
        return false;
    }
    launcher.file = std::move(*file);
    launcher.image = read_launcher_image(launcher.file);
    error = launcher.image.error;
    return launcher.image.found;
}

// A launcher and the command it starts, which show and verify print.
bool read_launcher_and_command(const std::string& path, Launcher& launcher, std::string& command,
                               std::string& error)
{
    return read_launcher(path, launcher, error) &&
           read_stored_command_in(launcher.file, launcher.image, command, error);
}

// The code page that the command is printed in: the one given, or the
// machine's own when the output is a Windows console; none: its bytes.
std::optional<unsigned> printing_code_page(std::optional<unsigned> code_page)
{
    if (!code_page && output_is_console()) return reading_code_page(std::nullopt);
    return code_page;
}

// Prints `prefix` and the command: its bytes, or the text they stand for
// when a code page is given or the output is a Windows console.
int print_with_command(const std::string& file, const std::string& prefix,
                       const std::string& command, std::optional<unsigned> code_page)
{
    std::optional<unsigned> reading = printing_code_page(code_page);
    bool written;
    if (reading) {
        Result<std::string> text = decode_bytes(command, *reading, system_character_table());
        if (!text) return refuse(file, reason_for(text.error(), {}));
        written = write_output_text(prefix + *text);
    } else {
        written = write_output_bytes(prefix + command);
    }
    return written ? 0 : refuse(file, "cannot write to standard output");
}

// The warnings about the program file at `path` (--program); false when
// it cannot be read, which refuses the run before anything is written.
bool read_program_warnings(const std::string& path, std::vector<std::string>& warnings,
                           std::string& error)
{
    ProgramFacts facts;
    if (!read_program_file(path, facts, error)) {
        error = "--program " + path + ": " + error;
        return false;
    }
    warnings = program_warnings(facts, path);
    return true;
}

// 1,050: how a count of bytes reads in a message.
std::string with_thousands(size_t count)
{
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

const char signed_refusal[] =
    "signed with an Authenticode certificate, which stamping would invalidate; stamp the "
    "unsigned launcher first, then sign it (or pass --force to remove the signature)";

// An existing file at `target` that a stamped launcher would replace must
// be a launcher, and one that is not signed unless `force`: a user's file is
// never lost to a mistyped name. A file that cannot be read is not taken
// for absent, nor called "not a launcher".
bool may_replace(const std::string& target, bool force, bool& replaces_signed, bool& absent,
                 std::string& error)
{
    replaces_signed = false;
    Launcher existing;
    Result<Bytes> file = read_regular_file(target, launcher_file_limit);
    absent = !file && file.error().code == Code::file_absent;
    if (absent) return true;
    if (!file) {
        error = file_reason(file.error(), Code::launcher_too_large) + ", so it is not replaced";
        return false;
    }
    existing.file = std::move(*file);
    existing.image = read_launcher_image(existing.file);
    if (!existing.image.found) {
        error =
            "exists and is not a launcher, so it is not replaced; remove it, or choose "
            "another name";
        return false;
    }
    replaces_signed = existing.image.is_signed();
    if (replaces_signed && !force) {
        error =
            "is a signed launcher, whose signature would be lost; pass --force to replace "
            "it anyway";
        return false;
    }
    return true;
}

// Stamps `launcher` with the command of `options` and writes it to
// `target`: the part that set and new share. `name` is the file that
// messages about the command name.
int stamp_and_write(Launcher launcher, const std::string& name, const std::string& target,
                    const Replacement& how, const StampOptions& options, bool replaces_signed)
{
    std::string command, error;
    ShowBytes show = show_bytes_in(options.command.code_page);
    if (!command_bytes(options.command, command, error)) return refuse(name, error);
    if (std::string reason = check_command(command, options.allow_unquoted, show); !reason.empty())
        return refuse(name, reason);
    std::vector<std::string> program_findings;
    if (!options.program.empty() &&
        !read_program_warnings(options.program, program_findings, error))
        return refuse(name, error);

    bool removed_signature = false;
    if (launcher.image.is_signed()) {
        if (!options.force) return refuse(name, signed_refusal);
        if (!remove_certificate_table(launcher.file, launcher.image, error))
            return refuse(name, error);
        removed_signature = true;
    }
    stamp_command(launcher.file, launcher.image, command);
    Result<std::vector<Warning>> replaced = replace_file(target, how, launcher.file);
    if (!replaced) return refuse(target, reason_for(replaced.error(), {}));
    for (const Warning& warning : *replaced) warn(target, reason_for(warning, {}));

    for (const std::string& warning : command_warnings(command, target, show))
        warn(target, warning);
    for (const std::string& warning : program_findings) warn(target, warning);
    if (removed_signature)
        warn(target,
             "the Authenticode signature was removed, since the new command would have broken "
             "it; sign the file again");
    else if (replaces_signed)
        warn(target, "this replaced a signed launcher; the new one is not signed: sign it");
    return 0;
}

}  // namespace

int show_launcher(const std::string& file, std::optional<unsigned> code_page)
{
    Launcher launcher;
    std::string command, error;
    if (!read_launcher_and_command(file, launcher, command, error)) return refuse(file, error);
    if (int status = print_with_command(file, "", command, code_page); status != 0) return status;
    if (launcher.image.is_signed())
        write_message(
            file_line(file,
                      "note: signed with an Authenticode certificate; set and new remove the "
                      "signature only with --force"));
    return 0;
}

int set_launcher(const std::string& file, const std::string& output, const StampOptions& options)
{
    Launcher launcher;
    std::string error;
    if (!read_launcher(file, launcher, error)) return refuse(file, error);
    const std::string& target = output.empty() ? file : output;
    bool replaces_signed = false, absent = false;
    if (target != file && !may_replace(target, options.force, replaces_signed, absent, error))
        return refuse(target, error);
    return stamp_and_write(std::move(launcher), file, target, Replacement{file, absent}, options,
                           replaces_signed);
}

int new_launcher(const std::string& out, const StampOptions& options)
{
    const CarriedLauncher& carried = carried_launchers().front();
    Launcher launcher{Bytes(carried.bytes, carried.bytes + carried.size), {}};
    launcher.image = read_launcher_image(launcher.file);
    std::string error;
    bool replaces_signed = false, absent = false;
    if (!may_replace(out, options.force, replaces_signed, absent, error)) return refuse(out, error);
    return stamp_and_write(std::move(launcher), out, out, Replacement{"", absent}, options,
                           replaces_signed);
}

int verify_launcher(const std::string& file, std::optional<unsigned> code_page)
{
    Launcher launcher;
    std::string command, error;
    if (!read_launcher_and_command(file, launcher, command, error)) return refuse(file, error);
    Comparison comparison =
        compare_with_carried(launcher.file, launcher.image, carried_launchers());
    std::string build = comparison.build + " build" +
                        (comparison.release.empty() ? "" : " of release " + comparison.release);
    if (!comparison.genuine)
        return refuse(file, "not a genuine launcher: " + comparison.difference +
                                ", compared with the " + build + " that launcher-stamp " +
                                LAUNCHER_STAMP_VERSION + " carries");
    std::string signature = "unsigned";
    if (launcher.image.is_signed()) {
        SignatureCheck check = check_signature_digest(launcher.file, launcher.image);
        if (check.outcome == SignatureCheck::changed_after_signing)
            return refuse(file, "not a genuine launcher: it was changed after it was signed (its " +
                                    check.algorithm +
                                    " digest is not the one that its signature holds)");
        if (check.outcome == SignatureCheck::signature_altered)
            return refuse(file,
                          "not a genuine launcher: its signature was altered after signing (the "
                          "signer's signature is not over the " +
                              check.algorithm + " digest that it holds)");
        if (check.outcome == SignatureCheck::unreadable)
            return refuse(
                file, "not a genuine launcher: its signature cannot be checked: " + check.reason);
        signature = "signed, its " + check.algorithm +
                    " digest matching the file (the certificate is not checked)";
    }
    std::string summary = escaped_line(file) + ": genuine launcher, " + build + ", " + signature +
                          "; its command uses " + with_thousands(command.size()) + " of " +
                          with_thousands(size_t(stored_command_capacity)) + " bytes";

    // A command that the code page cannot show does not hide the verdict.
    if (std::optional<unsigned> reading = printing_code_page(code_page)) {
        Result<std::string> text = decode_bytes(command, *reading, system_character_table());
        if (!text) {
            if (!write_output_text(summary)) return refuse(file, "cannot write to standard output");
            warn(file, "its command is not shown: " + reason_for(text.error(), {}) +
                           "; show prints its bytes");
            return 0;
        }
    }
    return print_with_command(file, summary + "; it starts: ", command, code_page);
}

int check_launcher(const std::string& file, const std::string& program,
                   std::optional<unsigned> code_page)
{
    Launcher launcher;
    std::string command, error;
    if (!read_launcher_and_command(file, launcher, command, error)) return refuse(file, error);
    std::vector<std::string> findings;
    if (!program.empty() && !read_program_warnings(program, findings, error))
        return refuse(file, error);
    ShowBytes show = show_bytes_in(code_page);
    std::vector<std::string> warnings = command_warnings(command, file, show);
    findings.insert(findings.begin(), warnings.begin(), warnings.end());

    std::string reason = check_command(command, false, show);
    if (!reason.empty())
        write_message(file_line(file, "set and new would refuse this command: " + reason));
    for (const std::string& finding : findings) warn(file, finding);
    return reason.empty() && findings.empty() ? 0 : 1;
}
