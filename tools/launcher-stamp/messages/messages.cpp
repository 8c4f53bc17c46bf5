#include "messages/messages.h"

#include <cstdio>

#include "core/authenticode.h"
#include "core/genuine_launcher.h"
#include "core/utf8.h"
#include "platform/text_conversion.h"
#include "stored_command.h"

namespace {

std::string escaped(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

std::string code_point_number(uint64_t character)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", unsigned(character));
    return number;
}

// 'Ω' (U+03A9).
std::string quoted_character(uint64_t character)
{
    return "'" + code_points_to_utf8(std::u32string(1, char32_t(character))) + "' (" +
           code_point_number(character) + ")";
}

std::string byte_number(uint64_t byte)
{
    char number[8];
    std::snprintf(number, sizeof number, "0x%02x", unsigned(byte));
    return number;
}

// 1,050: how a count of bytes reads in a message.
std::string with_thousands(uint64_t count)
{
    std::string digits = std::to_string(count), grouped;
    for (size_t at = 0; at < digits.size(); ++at) {
        if (at != 0 && (digits.size() - at) % 3 == 0) grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

std::string hex_number(uint64_t value)
{
    char number[24];
    std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(value));
    return number;
}

// "gcc build", "clang build of release 1.0.0".
std::string build_name(const Facts& f)
{
    return f.build + " build" + (f.release.empty() ? "" : " of release " + f.release);
}

std::string difference(const Facts& f)
{
    std::string where = " at file offset " + hex_number(f.offset);
    switch (Difference::Kind(f.value)) {
        case Difference::headers:
            return "the PE headers differ" + where;
        case Difference::code:
            return "code differs" + where + " (.text)";
        case Difference::relocations:
            return "relocations differ" + where + " (.reloc)";
        case Difference::outside_sections:
            return "bytes differ" + where + " (outside every section)";
        case Difference::data:
            return "data differs" + where + " (" + f.name + ")";
        case Difference::longer:
        case Difference::shorter:
            return "the file is " + std::to_string(f.size) + " bytes " +
                   (Difference::Kind(f.value) == Difference::longer ? "longer" : "shorter") +
                   (f.limit != 0 ? ", not counting its certificate table" : "");
        case Difference::after_certificate_table:
            return std::to_string(f.size) +
                   " bytes follow the certificate table, at the end of the file";
        case Difference::none:
            break;
    }
    return "";
}

const char rebuild[] = "; give a launcher.exe as built, or rebuild it";
const char not_a_launcher[] =
    ": not a launcher, or one built otherwise; stamp a launcher.exe built by this project";

std::string bytes_at(uint64_t size, uint64_t offset)
{
    return std::to_string(size) + " bytes at " + hex_number(offset);
}

// The PE headers (core/pe_image.h) and the launcher image
// (core/launcher_image.h), of a file given as a launcher.
std::string image_reason(const Error& error)
{
    const Facts& f = error.facts;
    std::string table =
        "damaged certificate table: its directory entry names " + bytes_at(f.size, f.offset);
    switch (error.code) {
        case Code::no_mz_signature:
            return std::string("not a Windows executable (no MZ signature)") + rebuild;
        case Code::dos_header_truncated:
            return "truncated: " + std::to_string(f.size) + " bytes end inside the DOS header" +
                   rebuild;
        case Code::pe_header_past_end:
            return "truncated: the PE header at " + hex_number(f.offset) +
                   " lies past the end of the file" + rebuild;
        case Code::no_pe_signature:
            return "not a PE image (no PE signature at " + hex_number(f.offset) + ")" + rebuild;
        case Code::optional_header_truncated:
            return std::string("truncated: the optional header runs past the end of the file") +
                   rebuild;
        case Code::optional_header_too_short:
            if (f.value == pe32_plus_magic) return image_reason(failure(Code::not_pe32, f));
            return "the optional header is " + std::to_string(f.size) +
                   " bytes, too short for a PE32 image" + rebuild;
        case Code::not_pe32_or_pe32_plus:
        case Code::not_pe32:
            return "not a PE32 image (optional header magic " + hex_number(f.value) +
                   "); a launcher is a 32-bit PE32 program";
        case Code::not_i386:
            return "not a 32-bit x86 image (machine " + hex_number(f.value) +
                   "); a launcher is built for i386";
        case Code::section_table_truncated:
            return std::string("truncated: the section table runs past the end of the file") +
                   rebuild;
        case Code::no_area_section:
            return std::string("no command area (no ") + command_section_name +
                   " or .command section)" + not_a_launcher;
        case Code::area_section_too_small:
            return "the " + f.name + " section holds " + std::to_string(f.size) +
                   " bytes, fewer than the " + std::to_string(command_area_size) +
                   " of a command area" + rebuild;
        case Code::area_overlaps_headers:
            return "the command area at " + hex_number(f.offset) +
                   " overlaps the PE headers, which stamping would overwrite" + rebuild;
        case Code::certificate_table_misplaced:
            return table + ", which do not lie after the command area within the file (" +
                   std::to_string(f.value) + " bytes)" + rebuild;
        case Code::section_data_past_end:
            return "truncated: the data of section " + f.name + " (" + bytes_at(f.size, f.offset) +
                   ") runs past the end of the file (" + std::to_string(f.value) + " bytes)" +
                   rebuild;
        case Code::section_overlaps_headers:
            return "the data of section " + f.name + " (" + bytes_at(f.size, f.offset) +
                   ") overlaps the PE headers, which end at " + hex_number(f.value) + rebuild;
        case Code::sections_overlap:
            return "the data of sections " + f.name + " (" + bytes_at(f.size, f.offset) + ") and " +
                   f.other_name + " (" + bytes_at(f.other_size, f.other_offset) +
                   ") overlap, so stamping one would change the other" + rebuild;
        case Code::certificate_overlaps_headers:
            return table + ", which overlap the PE headers" + rebuild;
        case Code::certificate_overlaps_section:
            return table + ", which overlap the data of section " + f.name + " (" +
                   bytes_at(f.other_size, f.other_offset) + ")" + rebuild;
        case Code::area_without_nul:
            return "no command area (no NUL in the first " + std::to_string(command_area_size) +
                   " bytes of the " + f.name + " section)" + not_a_launcher;
        case Code::area_not_stamped:
            return "no command area (the " + f.name + " section holds " + hex_number(f.value) +
                   " at offset " + std::to_string(f.offset) +
                   ", after its first NUL, where a launcher holds " + hex_number(f.limit) + ")" +
                   not_a_launcher;
        case Code::area_damaged:
            return "damaged command area: no NUL ends it within its " +
                   std::to_string(command_area_size) +
                   " bytes, so the launcher starts nothing; give it a command with set";
        case Code::certificate_table_not_last:
            return "the certificate table (" + bytes_at(f.size, f.offset) +
                   ") does not end the file, so it cannot be cut off without other bytes; stamp "
                   "the unsigned launcher, then sign it";
        default:
            return "";
    }
}

// Launchers, as the commands meet them: commands/commands.h.
std::string launcher_reason(const Error& error)
{
    const Facts& f = error.facts;
    switch (error.code) {
        case Code::launcher_signed:
            return "signed with an Authenticode certificate, which stamping would invalidate; "
                   "stamp the unsigned launcher first, then sign it (or pass --force to remove "
                   "the signature)";
        case Code::target_not_launcher:
            return "exists and is not a launcher, so it is not replaced; remove it, or choose "
                   "another name";
        case Code::target_signed:
            return "is a signed launcher, whose signature would be lost; pass --force to replace "
                   "it anyway";
        case Code::target_unreadable:
            return (error.cause ? reason_for(*error.cause, {}) : "") + ", so it is not replaced";
        case Code::not_genuine:
            return "not a genuine launcher: " + difference(f) + ", compared with the " +
                   build_name(f) + " that launcher-stamp " LAUNCHER_STAMP_VERSION " carries";
        case Code::cannot_write_output:
            return "cannot write to standard output";
        default:
            return "";
    }
}

// Why a file is no program that Windows starts (core/program_facts.h).
std::string why_not_a_program(const Error& error)
{
    switch (error.code) {
        case Code::no_mz_signature:
            return "no MZ signature";
        case Code::dos_header_truncated:
            return "it ends inside its DOS header";
        case Code::pe_header_past_end:
        case Code::no_pe_signature:
            return "no PE signature: an MS-DOS or 16-bit program";
        case Code::optional_header_truncated:
            return "its optional header is cut off";
        case Code::not_pe32_or_pe32_plus:
            return "no PE32 or PE32+ optional header";
        case Code::optional_header_too_short:
            return "its optional header is too short";
        case Code::not_executable_image:
            return "it is not marked as an executable image";
        default:
            return "";
    }
}

// Why a program's manifest cannot be read.
std::string manifest_problem(const Error& error)
{
    const Facts& f = error.facts;
    switch (error.code) {
        case Code::section_table_truncated:
            return "the section table runs past the end of the file";
        case Code::resources_outside_data: {
            static const char* const parts[] = {
                "the resource directory", "the manifests' directory", "the manifest's directory",
                "the manifest's resource data entry"};
            return std::string(parts[std::min<uint64_t>(f.value, 3)]) +
                   " lies outside the file's data";
        }
        case Code::manifest_entry_not_directory:
            return "the manifest's resource entry is not a directory";
        case Code::manifest_entry_is_directory:
            return "the manifest's resource entry is a directory, not data";
        case Code::manifest_too_large:
            return "the manifest is " + std::to_string(f.size) + " bytes, more than the " +
                   std::to_string(f.limit) + " that launcher-stamp reads";
        case Code::manifest_outside_data:
            return "the manifest's " + std::to_string(f.size) + " bytes at RVA " +
                   hex_number(f.offset) + " lie outside the file's data";
        case Code::manifest_not_well_formed:
            return "its XML is not well-formed";
        case Code::manifest_has_doctype:
            return "its XML declares a document type, which launcher-stamp does not read";
        case Code::manifest_reader_unavailable:
            return "Windows' XML reader is not to be had: " + f.system;
        default:
            return "its XML cannot be read";
    }
}

// A program file that cannot be read at all.
std::string program_file_reason(const Error& error)
{
    const Facts& f = error.facts;
    switch (error.code) {
        case Code::program_file_unreadable:
            return "--program " + f.name + ": " + (error.cause ? reason_for(*error.cause, {}) : "");
        case Code::program_not_regular:
            return "not a regular file";
        case Code::program_became_shorter:
            return "cannot read: the file became shorter";
        default:
            return "";
    }
}

const char starts_nothing[] = "so the launcher would start nothing and exit 1";

std::string program_warning(const Warning& warning)
{
    const Facts& f = warning.facts;
    std::string program = "the program file " + f.name;
    switch (warning.code) {
        case WarningCode::program_not_a_program:
            return program + " is not a Windows program (" +
                   (warning.cause ? why_not_a_program(*warning.cause) : "") +
                   "): WinExec cannot start it, " + starts_nothing +
                   "; the command must start a program (.exe), with such a file as an argument "
                   "if need be";
        case WarningCode::program_is_dll:
            return program + " is a DLL, not a program: WinExec cannot start it, " +
                   starts_nothing + "; start the program that loads it";
        case WarningCode::program_is_driver:
            return program +
                   " is a driver (native subsystem), not a program that Windows starts for a "
                   "user: WinExec cannot start it, " +
                   starts_nothing + "; start a Windows program";
        case WarningCode::program_other_subsystem:
            return program + " is for subsystem " + std::to_string(f.value) +
                   ", not a Windows GUI or console program: WinExec cannot start it, " +
                   starts_nothing + "; start a Windows program";
        case WarningCode::program_manifest_unreadable:
            return program + " has a manifest that cannot be read (" +
                   (warning.cause ? manifest_problem(*warning.cause) : "") +
                   "): Windows may refuse to start it, and whether it asks for administrator "
                   "rights is not known; check the program file";
        case WarningCode::program_asks_for_administrator:
            return program +
                   " asks in its manifest for administrator rights (requestedExecutionLevel " +
                   f.other_name +
                   (f.value != 0 ? "" : ", which asks for them when an administrator runs it") +
                   "): WinExec cannot start such a program without elevation and fails with "
                   "error 740, " +
                   starts_nothing +
                   ", silently; start it from a shortcut or through ShellExecute, which ask for "
                   "elevation, or give it a manifest with asInvoker";
        case WarningCode::program_is_console:
            return program +
                   " is a console program, so a console window opens for it, since the launcher "
                   "has none to share; if that window is not wanted, start the program's GUI "
                   "build instead (such as pythonw.exe for python.exe)";
        default:
            return "";
    }
}

// Commands: core/command_rules.h.
std::string command_reason(const Error& error, const Wording& wording)
{
    const Facts& f = error.facts;
    auto shown = [&](const std::string& bytes) { return shown_bytes(bytes, wording.code_page); };
    switch (error.code) {
        case Code::command_too_long:
            return "the command is " + std::to_string(f.size) +
                   " bytes long, more than the limit of " +
                   std::to_string(stored_command_capacity) + " bytes; shorten it";
        case Code::command_holds_nul:
            return "the command holds a NUL byte at offset " + std::to_string(f.offset) +
                   ", which would end it there; remove it";
        case Code::quote_never_closed:
            return "the program path \"" + shown(f.bytes) +
                   "\" opens a quote that is never closed, so Windows takes the whole line, the "
                   "launcher's arguments too, for the program's path and starts nothing; put the "
                   "closing quote after the program's path";
        case Code::unquoted_path_with_blank:
            return "the program path \"" + shown(f.bytes) +
                   "\" holds a blank but is not quoted, so Windows may start the program named by "
                   "its first word instead; put the path in double quotes, or pass "
                   "--allow-unquoted";
        default:
            return "";
    }
}

std::string control_byte_name(uint64_t byte)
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

const char cmd_rereads[] =
    "cmd.exe reads the whole line again, the launcher's arguments too, so an argument that "
    "holds &, |, <, >, ^ or %, such as a file named a&calc.txt passed by a file association, "
    "runs as a command";

std::string command_warning(const Warning& warning, const Wording& wording)
{
    const Facts& f = warning.facts;
    auto shown = [&](const std::string& bytes) { return shown_bytes(bytes, wording.code_page); };
    std::string program = "the program \"" + shown(f.bytes) + "\"";
    switch (warning.code) {
        case WarningCode::command_empty:
            return "the command is empty, so the line that the launcher starts begins with the "
                   "blank that it puts before its own arguments, and Windows starts nothing from "
                   "such a line: the launcher exits 1; give it the command of a program to start";
        case WarningCode::command_begins_with_blank:
            return "the command begins with a blank, so the line that the launcher starts does "
                   "too, and Windows starts nothing from such a line: the launcher exits 1; "
                   "remove the blank";
        case WarningCode::control_byte:
            return "the command holds the control byte " + byte_number(f.value) +
                   control_byte_name(f.value) + " at offset " + std::to_string(f.offset) +
                   ", which the started program receives as it is; was it pasted along with the "
                   "command?";
        case WarningCode::program_not_full_path:
            return program +
                   " is not named by a full path (such as C:\\...\\program.exe), so Windows "
                   "searches for it, first in the launcher's own folder and the current folder: "
                   "a program of that name put there would be started; and WinExec does not "
                   "consult App Paths, so a program registered there alone is not found; write "
                   "the program's full path";
        case WarningCode::program_under_system32:
            return program +
                   " is under System32, which 64-bit Windows redirects to SysWOW64 for a 32-bit "
                   "program such as the launcher, and many programs are missing there "
                   "(OpenSSH\\ssh.exe, wsl.exe, bash.exe, ...); write \"" +
                   shown(f.other_bytes) +
                   "\": Sysnative is the name through which a 32-bit program reaches the real "
                   "System32 on 64-bit Windows (32-bit Windows has no Sysnative)";
        case WarningCode::program_is_batch_file:
            return program + " is a batch file, which Windows runs with cmd.exe: " + cmd_rereads +
                   "; start the program that the batch file starts, directly";
        case WarningCode::command_runs_cmd:
            return "the command has cmd.exe run a command (" + shown(f.bytes) +
                   "): " + cmd_rereads + "; start the program directly, not through cmd.exe";
        case WarningCode::program_not_startable:
            return program + " ends in ." + f.name +
                   ", which WinExec cannot start: such a file needs ShellExecute or an "
                   "interpreter, and the launcher uses neither; start the program that opens "
                   "it, with the file as an argument";
        case WarningCode::environment_variable:
            return "the command holds " + shown(f.bytes) +
                   ", which WinExec does not expand: the program receives it as it is, and a "
                   "program path that holds it is never found; write what it stands for instead";
        case WarningCode::backslash_before_quote:
            return "the argument " + shown(f.bytes) +
                   " has a backslash just before its closing quote, which the started program's "
                   "argument parser reads as a quote mark, so the argument runs on into the ones "
                   "after it; write \"" +
                   shown(f.other_bytes) + "\" or \"" + shown(f.other_bytes) + "\\\\\"";
        case WarningCode::signature_removed:
            return "the Authenticode signature was removed, since the new command would have "
                   "broken it; sign the file again";
        case WarningCode::replaced_signed_launcher:
            return "this replaced a signed launcher; the new one is not signed: sign it";
        case WarningCode::installer_name:
            return "the file name holds \"" + f.name +
                   "\", which makes Windows take the launcher for an installer and ask to run it "
                   "as administrator (it carries no manifest that says otherwise); give it "
                   "another name";
        default:
            return "";
    }
}

// Text: core/code_page.h.
std::string text_reason(const Error& error)
{
    const Facts& f = error.facts;
    switch (error.code) {
        case Code::not_utf8:
            return "the command is not valid UTF-8 text; give its exact bytes with --command-file";
        case Code::character_never_held:
            return "the command holds " + code_point_number(f.value) + ", " +
                   (f.value <= 0x9f ? "a control character" : "a private-use character") +
                   ", which launcher-stamp stores in no code page";
        case Code::character_not_held:
            return "the command holds " + quoted_character(f.value) + ", which code page " +
                   std::to_string(f.limit) + " cannot hold";
        case Code::character_needs_code_page:
            return "the command holds " + quoted_character(f.value) +
                   ", which the launcher reads as the machine's ANSI code page says: name that "
                   "code page with --codepage (1252 for Western European languages, 932 for "
                   "Japanese, ...), or give the command's exact bytes with --command-file";
        case Code::byte_stands_for_nothing:
            return "the stored command holds the byte " + byte_number(f.value) + " at offset " +
                   std::to_string(f.offset) + ", which stands for no character in code page " +
                   std::to_string(f.limit);
        case Code::stored_not_utf8:
            return "the stored command is not valid UTF-8 text, which code page 65001 needs";
        default:
            return "";
    }
}

// "1 byte", "64 bytes".
std::string byte_count(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// "SHA-1, SHA-256, SHA-384 and SHA-512": the digest algorithms taken.
std::string taken_digests()
{
    std::string names;
    std::span<const DigestAlgorithm> taken = digest_algorithms();
    for (size_t i = 0; i < taken.size(); ++i)
        names += (i == 0                  ? ""
                  : i + 1 == taken.size() ? " and "
                                          : ", ") +
                 std::string(taken[i].name);
    return names;
}

// Signatures: core/authenticode.h. The reason of an error that says that the
// file is not what was signed is all of the refusal; one that says that its
// signature cannot be checked here is what verify's verdict gives as why.
std::string signature_reason(const Error& error)
{
    const Facts& f = error.facts;
    const std::string not_genuine = "not a genuine launcher: ";
    const std::string unreadable = not_genuine + "its signature cannot be read: ";
    const std::string not_authenticode =
        unreadable +
        "its certificate table holds no Authenticode signature that launcher-stamp can read";
    switch (error.code) {
        case Code::certificate_table_too_short:
            return unreadable + "its certificate table, of " + std::to_string(f.size) +
                   " bytes, is too short to hold a certificate";
        case Code::certificate_entry_length:
            return unreadable + "its certificate table's first entry says that it is " +
                   std::to_string(f.value) + " bytes long, in a table of " + std::to_string(f.size);
        case Code::certificate_entry_type:
            return unreadable + "its certificate table's first entry is of revision " +
                   hex_number(f.value) + " and type " + hex_number(f.limit) +
                   ", not an Authenticode signature (revision 0x200, type 0x2)";
        case Code::certificate_entry_extra:
            return not_genuine + "its certificate table's entry at " + hex_number(f.other_offset) +
                   " holds, at " + hex_number(f.offset) + ", " + byte_count(f.size) +
                   " that no signature covers: neither its signature nor the zeros that pad it to "
                   "a multiple of 8 bytes";
        case Code::certificate_table_extra:
            return not_genuine + "its certificate table holds, at " + hex_number(f.offset) +
                   ", after its entry at " + hex_number(f.other_offset) + ", " +
                   byte_count(f.size) +
                   " that no signature covers: neither a certificate entry nor the zeros that pad "
                   "one to a multiple of 8 bytes";
        case Code::signature_not_signed_data:
            return not_authenticode + " (no PKCS#7 SignedData)";
        case Code::signature_not_indirect_data:
            return not_authenticode + " (the SignedData holds no SpcIndirectDataContent)";
        case Code::signature_holds_no_digest:
            return not_authenticode + " (its SpcIndirectDataContent holds no digest)";
        case Code::signature_altered:
            return not_genuine +
                   "its signature was altered after signing (the signer's signature is not over "
                   "the " +
                   f.name + " digest that it holds)";
        case Code::changed_after_signing:
            return not_genuine + "it was changed after it was signed (its " + f.name +
                   " digest is not the one that its signature holds)";
        case Code::digest_algorithm_unknown:
            return "its signature's digest is made with an algorithm (" + f.name +
                   ") that launcher-stamp does not know; it knows " + taken_digests();
        case Code::digest_algorithm_weak:
            return "its signature's digest is made with " + f.name +
                   ", which is too weak to show that the file is the one that was signed; "
                   "launcher-stamp takes " +
                   taken_digests();
        case Code::signing_algorithm_unknown:
            return "its signer's signature is made with an algorithm (" + f.name +
                   ") that launcher-stamp does not know; it knows RSA and ECDSA signatures";
        case Code::signature_check_failed:
            return "the signer's signature could not be checked: " + f.system;
        case Code::digest_failed:
            return "cannot compute the file's " + f.name + " digest";
        default:
            return "";
    }
}

std::string file_kind(uint64_t kind)
{
    switch (FileKind(kind)) {
        case FileKind::folder:
            return "a folder";
        case FileKind::fifo:
            return "a FIFO";
        case FileKind::character_device:
            return "a character device";
        case FileKind::block_device:
            return "a block device";
        case FileKind::socket:
            return "a socket";
        case FileKind::device:
            return "a device";
        case FileKind::regular:
        case FileKind::other:
            break;
    }
    return "not a file";
}

// "is 4294967296 bytes, too large for ", or "is more than LIMIT bytes, ..."
// for a file that grew past the limit as it was read.
std::string too_large(const Facts& f)
{
    return "is " + (f.size == 0 ? "more than " + std::to_string(f.limit) : std::to_string(f.size)) +
           " bytes, too large";
}

// What follows an error of a replacement once its temporary file existed.
std::string unchanged(const Facts& f)
{
    std::string words = "; the file is unchanged";
    if (!f.other_name.empty())
        words += ", but the temporary file " + f.other_name +
                 " is left behind, since it cannot be removed: " + f.other_system;
    return words;
}

// Files: what a read says (replace/file_replacement.h).
std::string read_reason(const Error& error)
{
    const Facts& f = error.facts;
    switch (error.code) {
        case Code::file_absent:
        case Code::file_cannot_open:
            return "cannot open: " + f.system;
        case Code::file_cannot_read:
            return "cannot read: " + f.system;
        case Code::file_not_regular:
            return "is " + file_kind(f.value) + ", not a regular file";
        case Code::file_too_large:
            return too_large(f) + " (at most " + with_thousands(f.limit) + " bytes are read)";
        case Code::launcher_too_large:
            return too_large(f) + " for a launcher (at most " + with_thousands(f.limit) +
                   " bytes are read)";
        case Code::command_file_too_large:
            return too_large(f) +
                   " for a command file: a command is at most 1,050 bytes, and a newline";
        case Code::file_name_not_unicode:
            return "is a name that is not valid Unicode";
        default:
            return "";
    }
}

// Files: the rest (platform/files.h, replace/file_replacement.h).
std::string file_reason(const Error& error)
{
    const Facts& f = error.facts;
    const std::string appeared =
        "appeared while launcher-stamp was writing it, so it is not replaced";
    // A file read that the message does not name first, such as a command
    // file, is named before the reason.
    if (std::string words = read_reason(error); !words.empty())
        return f.other_name.empty() ? words : f.other_name + ": " + words;
    switch (error.code) {
        case Code::file_cannot_look_up:
            return "cannot look it up: " + f.system;
        case Code::file_link_unfollowable:
            return "is a symbolic link that cannot be followed: " + f.system;
        case Code::file_link_not_unicode:
            return "is a symbolic link to a name that is not valid Unicode";
        case Code::file_appeared:
            return appeared;
        case Code::file_read_only:
            return "is read-only, so it is not replaced; clear its read-only attribute first";
        case Code::file_rights_unreadable:
#ifdef _WIN32
            return "cannot read the attributes of " + f.name + ": " + f.system;
#else
            return "cannot read the permissions of " + f.name + ": " + f.system;
#endif
        case Code::file_name_taken:
            return "exists";
        case Code::file_temporary_uncreatable:
            return "cannot create " + f.name + ": " + f.system;
        case Code::file_temporary_names_taken:
            return "cannot create a temporary file beside it: every name tried exists";
        case Code::file_cannot_remove:
            return "cannot remove it: " + f.system;
        case Code::file_cannot_write:
            return "cannot write " + f.name + ": " + f.system + unchanged(f);
        case Code::file_cannot_set_permissions:
            return "cannot set the permissions: " + f.system + unchanged(f);
        case Code::file_acl_not_copied:
            return "cannot copy its access control list: " + f.system + unchanged(f);
        case Code::file_attribute_not_copied:
            return (f.name.empty() ? "cannot copy its extended attributes: "
                                   : "cannot copy its extended attribute " + f.name + ": ") +
                   f.system + unchanged(f);
        case Code::file_cannot_flush:
            return "cannot flush " + f.name + " to disk: " + f.system + unchanged(f);
        case Code::file_cannot_read_back:
            return "cannot read back " + f.name + ": " + f.system + unchanged(f);
        case Code::file_reads_back_differently:
            return "what was written to " + f.name + " does not read back the same" + unchanged(f);
        case Code::file_appeared_at_rename:
            return appeared + unchanged(f);
        case Code::file_cannot_replace:
            return "cannot replace it: " + f.system + unchanged(f);
        case Code::file_replaced_new_left_in:
            return "was taken away to be replaced, but the new file cannot take its name: " +
                   f.system + "; it is left as " + f.name;
        case Code::file_replaced_folder_unopenable:
            return "was replaced, but cannot open its folder: " + f.system +
                   "; a power cut may still undo the change";
        case Code::file_replaced_folder_not_flushed:
            return "was replaced, but cannot flush its folder to disk: " + f.system +
                   "; a power cut may still undo the change";
        default:
            return "";
    }
}

std::string file_warning(const Warning& warning)
{
    const Facts& f = warning.facts;
    switch (warning.code) {
        case WarningCode::other_hard_links_keep_old:
            return std::to_string(f.value) +
                   (f.value == 1 ? " other hard link keeps" : " other hard links keep") +
                   " the old launcher; this name now has a file of its own";
        case WarningCode::hard_links_unchecked:
            return "whether other hard links keep the old launcher cannot be checked: " + f.system;
        case WarningCode::owner_not_kept: {
            std::string words = "its owner and group could not be kept (" + f.system + ")";
            if (f.value & lost_setuid_setgid) words += ", so it lost its setuid and setgid bits";
            if (f.value == lost_capabilities) words += ", so it lost its file capabilities";
            if (f.value == (lost_setuid_setgid | lost_capabilities))
                words += " and its file capabilities";
            return words;
        }
        default:
            return "";
    }
}

}  // namespace

std::string reason_for(const Error& error, const Wording& wording)
{
    for (std::string words : {image_reason(error), launcher_reason(error), signature_reason(error),
                              command_reason(error, wording), text_reason(error),
                              program_file_reason(error), file_reason(error)})
        if (!words.empty()) return words;
    return "";
}

std::string reason_for(const Warning& warning, const Wording& wording)
{
    for (std::string words :
         {command_warning(warning, wording), program_warning(warning), file_warning(warning)})
        if (!words.empty()) return words;
    return "";
}

std::string shown_bytes(std::string_view bytes, std::optional<unsigned> code_page)
{
    Result<std::string> text = code_page ? decode_bytes(bytes, *code_page, system_character_table())
                                         : Result<std::string>(failure(Code::not_utf8));
    std::string_view shown_text = text ? std::string_view(*text) : bytes;
    std::string shown;
    for (char c : shown_text) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte < 0x7f) || (text && byte >= 0x80))
            shown += c;
        else
            shown += escaped(byte);
    }
    return shown;
}

std::string escaped_line(std::string_view line)
{
    std::string shown;
    for (size_t at = 0; at < line.size();) {
        char32_t value = 0;
        size_t length = utf8_sequence_at(line, at, value);
        if (length == 0 || value < 0x20 || (value >= 0x7f && value <= 0x9f)) {
            for (size_t i = 0; i < std::max<size_t>(length, 1); ++i)
                shown += escaped(static_cast<unsigned char>(line[at + i]));
            at += std::max<size_t>(length, 1);
        } else {
            shown.append(line, at, length);
            at += length;
        }
    }
    return shown;
}

std::string refusal_line(std::string_view file, const Error& error, const Wording& wording)
{
    return file_line(file, reason_for(error, wording));
}

std::string warning_line(std::string_view file, const Warning& warning, const Wording& wording)
{
    return file_line(file, "warning: " + reason_for(warning, wording));
}

std::string file_line(std::string_view file, std::string_view text)
{
    std::string line = "launcher-stamp: ";
    line += file;
    line += ": ";
    line += text;
    return escaped_line(line);
}

std::string note_signed_line(std::string_view file)
{
    return file_line(file,
                     "note: signed with an Authenticode certificate; set and new remove the "
                     "signature only with --force");
}

std::string would_refuse_line(std::string_view file, const Error& error, const Wording& wording)
{
    return file_line(file, "set and new would refuse this command: " + reason_for(error, wording));
}

std::string command_not_shown_line(std::string_view file, const Error& error)
{
    return file_line(file, "warning: its command is not shown: " + reason_for(error, {}) +
                               "; show prints its bytes");
}

std::string verdict(std::string_view file, const Verified& verified)
{
    std::string signature = "unsigned";
    if (verified.unchecked)
        signature = "signed, but its signature cannot be checked here: " +
                    reason_for(*verified.unchecked, {});
    else if (verified.is_signed)
        signature = "signed, its " + verified.algorithm +
                    " digest matching the file (the certificate is not checked)";
    std::string line(file);
    line += ": genuine launcher, " +
            build_name({.build = verified.build, .release = verified.release}) + ", " + signature +
            "; its command uses " + with_thousands(verified.command.size()) + " of " +
            with_thousands(stored_command_capacity) + " bytes";
    if (const std::optional<Facts>& left = verified.left_by_another_tool)
        line +=
            "; after the NUL that ends its command, its area holds what another tool left "
            "there (" +
            hex_number(left->value) + " at offset " + std::to_string(left->offset) +
            ", where set writes " + hex_number(left->limit) + ")";
    return line;
}
