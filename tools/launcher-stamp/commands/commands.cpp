#include "commands/commands.h"

#include "commands/program_file.h"
#include "core/carried_launchers.h"
#include "core/code_page.h"
#include "core/command_rules.h"
#include "core/genuine_launcher.h"
#include "core/launcher_image.h"
#include "core/program_facts.h"
#include "platform/text_conversion.h"
#include "replace/file_replacement.h"
#include "stored_command.h"

namespace {

Refusal refusal(const std::string& file, Error error)
{
    return {file, std::move(error)};
}

// A file error, one of a file too large said as for a file of its role:
// `too_large`.
Error for_role(Error error, Code too_large)
{
    if (error.code == Code::file_too_large) error.code = too_large;
    return error;
}

// The bytes to store for the command the user gave.
Result<std::string> command_bytes(const CommandInput& input)
{
    if (!input.file.empty()) {
        // A command of the most bytes, and its newline, CRLF.
        const size_t longest = size_t(stored_command_capacity) + 2;
        Result<Bytes> content = read_regular_file(input.file, longest);
        if (!content) {
            // Named in the message about the launcher.
            Error error = for_role(content.error(), Code::command_file_too_large);
            error.facts.other_name = input.file;
            return error;
        }
        std::string bytes(content->begin(), content->end());
        if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
            bytes.resize(bytes.size() - 2);
        else if (!bytes.empty() && bytes.back() == '\n')
            bytes.pop_back();
        return bytes;
    }
    if (std::optional<unsigned> code_page = reading_code_page(input.code_page))
        return encode_text(input.text, *code_page, system_character_table());
    return take_ascii_text(input.text);
}

struct Launcher {
    Bytes file;
    LauncherImage image;
};

Result<Launcher> read_launcher(const std::string& path)
{
    Launcher launcher;
    Result<Bytes> file = read_regular_file(path, launcher_file_limit);
    if (!file) return for_role(file.error(), Code::launcher_too_large);
    launcher.file = std::move(*file);
    Result<LauncherImage> image = read_launcher_file(launcher.file, carried_launchers());
    if (!image) return image.error();
    launcher.image = std::move(*image);
    return launcher;
}

// A launcher and the command it starts.
struct LauncherAndCommand {
    Launcher launcher;
    std::string command;
};

Result<LauncherAndCommand> read_launcher_and_command(const std::string& path)
{
    Result<Launcher> launcher = read_launcher(path);
    if (!launcher) return launcher.error();
    Result<std::string> command = read_stored_command_in(launcher->file, launcher->image);
    if (!command) return command.error();
    return LauncherAndCommand{std::move(*launcher), std::move(*command)};
}

// The warnings about the program file at `path` (--program); an error when
// it cannot be read, which refuses the run before anything is written.
Result<std::vector<Warning>> program_findings(const std::string& path)
{
    std::vector<Warning> warnings;
    if (path.empty()) return warnings;
    Result<ProgramFacts> facts = read_program_file(path);
    if (!facts) return failure(Code::program_file_unreadable, {.name = path}, facts.error());
    return program_warnings(*facts, path);
}

// What an existing file at `target` is, which a stamped launcher would
// replace: it must be a launcher, and one that is not signed unless
// `force`, so that a user's file is never lost to a mistyped name. A file
// that cannot be read is not taken for absent, nor called "not a launcher".
struct ReplacedFile {
    bool absent = false;
    bool is_signed = false;
};

Result<ReplacedFile> may_replace(const std::string& target, bool force)
{
    Result<Bytes> existing = read_regular_file(target, launcher_file_limit);
    if (!existing && existing.error().code == Code::file_absent) return ReplacedFile{true, false};
    if (!existing) {
        return failure(Code::target_unreadable, {},
                       for_role(existing.error(), Code::launcher_too_large));
    }
    Result<LauncherImage> image = read_launcher_file(*existing, carried_launchers());
    if (!image) return failure(Code::target_not_launcher);
    if (image->is_signed() && !force) return failure(Code::target_signed);
    return ReplacedFile{false, image->is_signed()};
}

// The checks that set and new make before they write: the command's bytes,
// the rules, the program's file. `name` is the file that a refusal names,
// `target` the one that the warnings are about.
struct CheckedCommand {
    std::string bytes;
    std::vector<Notice> notices;
};

Outcome<CheckedCommand> checked_command(const std::string& name, const std::string& target,
                                        const StampOptions& options)
{
    Result<std::string> command = command_bytes(options.command);
    if (!command) return refusal(name, command.error());
    if (Status rules = check_command(*command, options.allow_unquoted); !rules)
        return refusal(name, rules.error());
    Result<std::vector<Warning>> program = program_findings(options.program);
    if (!program) return refusal(name, program.error());
    CheckedCommand checked{*command, {}};
    for (Warning& warning : command_warnings(*command, target))
        checked.notices.push_back({target, std::move(warning)});
    for (Warning& warning : *program) checked.notices.push_back({target, std::move(warning)});
    return checked;
}

// Stamps `launcher` with the command of `options` and writes it to
// `target`: the part that set and new share. `name` is the file that
// messages about the command name.
Outcome<Stamped> stamp_and_write(Launcher launcher, const std::string& name,
                                 const std::string& target, const Replacement& how,
                                 const StampOptions& options, bool replaces_signed)
{
    Outcome<CheckedCommand> command = checked_command(name, target, options);
    if (!command) return command.error();

    bool removed_signature = false;
    if (launcher.image.is_signed()) {
        if (!options.force) return refusal(name, failure(Code::launcher_signed));
        if (Status removed = remove_certificate_table(launcher.file, launcher.image); !removed)
            return refusal(name, removed.error());
        removed_signature = true;
    }
    stamp_command(launcher.file, launcher.image, command->bytes);
    Result<std::vector<Warning>> replaced = replace_file(target, how, launcher.file);
    if (!replaced) return refusal(target, replaced.error());

    Stamped stamped;
    for (Warning& warning : *replaced) stamped.notices.push_back({target, std::move(warning)});
    for (Notice& notice : command->notices) stamped.notices.push_back(std::move(notice));
    if (removed_signature)
        stamped.notices.push_back({target, {WarningCode::signature_removed, {}}});
    else if (replaces_signed)
        stamped.notices.push_back({target, {WarningCode::replaced_signed_launcher, {}}});
    return stamped;
}

}  // namespace

std::optional<unsigned> reading_code_page(std::optional<unsigned> given)
{
    if (given) return given;
    if (unsigned own = machine_code_page(); own != 0) return own;
    return std::nullopt;
}

Outcome<Shown> show_launcher(const std::string& file)
{
    Result<LauncherAndCommand> read = read_launcher_and_command(file);
    if (!read) return refusal(file, read.error());
    return Shown{read->command, read->launcher.image.is_signed()};
}

Outcome<Stamped> set_launcher(const std::string& file, const std::string& output,
                              const StampOptions& options)
{
    Result<Launcher> launcher = read_launcher(file);
    if (!launcher) return refusal(file, launcher.error());
    const std::string& target = output.empty() ? file : output;
    ReplacedFile replaced;
    if (target != file) {
        Result<ReplacedFile> existing = may_replace(target, options.force);
        if (!existing) return refusal(target, existing.error());
        replaced = *existing;
    }
    return stamp_and_write(std::move(*launcher), file, target, Replacement{file, replaced.absent},
                           options, replaced.is_signed);
}

Outcome<Stamped> new_launcher(const std::string& out, const StampOptions& options)
{
    const CarriedLauncher& carried = carried_launchers().front();
    Launcher launcher{Bytes(carried.bytes, carried.bytes + carried.size), {}};
    launcher.image = *read_launcher_image(launcher.file);
    Result<ReplacedFile> existing = may_replace(out, options.force);
    if (!existing) return refusal(out, existing.error());
    return stamp_and_write(std::move(launcher), out, out, Replacement{"", existing->absent},
                           options, existing->is_signed);
}

Outcome<Stamped> check_stamping(const std::string& file, const StampOptions& options)
{
    Outcome<CheckedCommand> command = checked_command(file, file, options);
    if (!command) return command.error();
    return Stamped{std::move(command->notices)};
}

Outcome<Verified> verify_launcher(const std::string& file)
{
    Result<LauncherAndCommand> read = read_launcher_and_command(file);
    if (!read) return refusal(file, read.error());
    const Launcher& launcher = read->launcher;
    Comparison comparison =
        compare_with_carried(launcher.file, launcher.image, carried_launchers());
    if (!comparison.genuine) {
        const Difference& difference = comparison.difference;
        return refusal(file,
                       failure(Code::not_genuine, {.name = difference.section,
                                                   .build = comparison.build,
                                                   .release = comparison.release,
                                                   .offset = difference.at,
                                                   .size = difference.count,
                                                   .value = uint64_t(difference.kind),
                                                   .limit = launcher.image.is_signed() ? 1u : 0u}));
    }
    Verified verified{
        comparison.build, comparison.release, launcher.image.is_signed(), "", read->command,
        std::nullopt,     std::nullopt};
    if (launcher.image.written_by_another_tool)
        verified.left_by_another_tool = launcher.image.written_by_another_tool->facts;
    if (launcher.image.is_signed()) {
        Result<std::string> algorithm = check_signature_digest(launcher.file, launcher.image);
        if (algorithm)
            verified.algorithm = *algorithm;
        else if (signature_cannot_be_checked(algorithm.error().code))
            verified.unchecked = algorithm.error();
        else
            return refusal(file, algorithm.error());
    }
    return verified;
}

Outcome<Checked> check_launcher(const std::string& file, const std::string& program)
{
    Result<LauncherAndCommand> read = read_launcher_and_command(file);
    if (!read) return refusal(file, read.error());
    Result<std::vector<Warning>> program_warnings = program_findings(program);
    if (!program_warnings) return refusal(file, program_warnings.error());
    Checked checked;
    checked.findings = command_warnings(read->command, file);
    for (Warning& warning : *program_warnings) checked.findings.push_back(std::move(warning));
    if (Status rules = check_command(read->command, false); !rules) checked.refusal = rules.error();
    return checked;
}
