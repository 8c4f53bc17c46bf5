#include "cli/subcommands.h"

#include "core/code_page.h"
#include "messages/messages.h"
#include "platform/console.h"
#include "platform/text_conversion.h"

namespace {

int refuse(const Refusal& refusal, const Wording& wording)
{
    write_message(refusal_line(refusal.file, refusal.error, wording));
    return 1;
}

void tell(const std::vector<Notice>& notices, const Wording& wording)
{
    for (const Notice& notice : notices)
        write_message(warning_line(notice.file, notice.warning, wording));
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
        if (!text) return refuse({file, text.error()}, {});
        written = write_output_text(prefix + *text);
    } else {
        written = write_output_bytes(prefix + command);
    }
    return written ? 0 : refuse({file, failure(Code::cannot_write_output)}, {});
}

int stamped(const Outcome<Stamped>& outcome, const StampOptions& options)
{
    Wording wording{reading_code_page(options.command.code_page)};
    if (!outcome) return refuse(outcome.error(), wording);
    tell(outcome->notices, wording);
    return 0;
}

}  // namespace

int show_command(const std::string& file, std::optional<unsigned> code_page)
{
    Outcome<Shown> shown = show_launcher(file);
    if (!shown) return refuse(shown.error(), {});
    if (int status = print_with_command(file, "", shown->command, code_page); status != 0)
        return status;
    if (shown->is_signed) write_message(note_signed_line(file));
    return 0;
}

int set_command(const std::string& file, const std::string& output, const StampOptions& options)
{
    return stamped(set_launcher(file, output, options), options);
}

int new_command(const std::string& out, const StampOptions& options)
{
    return stamped(new_launcher(out, options), options);
}

int verify_command(const std::string& file, std::optional<unsigned> code_page)
{
    Outcome<Verified> verified = verify_launcher(file);
    if (!verified) return refuse(verified.error(), {});
    std::string summary = verdict(file, *verified);
    const int signature_status = verified->unchecked ? 3 : 0;  // "cannot be checked here"

    // The command as text, where a code page is known; else its bytes, with
    // those above 0x7f as \xNN, since the line goes to people and logs, not
    // to scripts (show gives the bytes). A command that the code page
    // cannot show does not hide the verdict.
    std::string line = summary + "; it starts: " + shown_bytes(verified->command, std::nullopt);
    if (std::optional<unsigned> reading = printing_code_page(code_page)) {
        Result<std::string> text =
            decode_bytes(verified->command, *reading, system_character_table());
        if (!text) {
            if (!write_output_text(escaped_line(summary)))
                return refuse({file, failure(Code::cannot_write_output)}, {});
            write_message(command_not_shown_line(file, text.error()));
            return signature_status;
        }
        line = summary + "; it starts: " + *text;
    }
    if (!write_output_text(escaped_line(line)))
        return refuse({file, failure(Code::cannot_write_output)}, {});
    return signature_status;
}

int check_command_of(const std::string& file, const std::string& program,
                     std::optional<unsigned> code_page)
{
    Outcome<Checked> checked = check_launcher(file, program);
    Wording wording{reading_code_page(code_page)};
    if (!checked) return refuse(checked.error(), wording);
    if (checked->refusal) write_message(would_refuse_line(file, *checked->refusal, wording));
    for (const Warning& finding : checked->findings)
        write_message(warning_line(file, finding, wording));
    return !checked->refusal && checked->findings.empty() ? 0 : 1;
}
