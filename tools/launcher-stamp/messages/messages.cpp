#include "messages/messages.h"

#include <cstdio>

#include "core/utf8.h"
#include "platform/text_conversion.h"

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

// 1,048,576: how a count reads in a message.
std::string with_thousands(uint64_t count)
{
    std::string digits = std::to_string(count), grouped;
    for (size_t at = 0; at < digits.size(); ++at) {
        if (at != 0 && (digits.size() - at) % 3 == 0) grouped += ',';
        grouped += digits[at];
    }
    return grouped;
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

// Files: platform/files.h, replace/file_replacement.h.
std::string file_reason(const Error& error)
{
    const Facts& f = error.facts;
    const std::string appeared =
        "appeared while launcher-stamp was writing it, so it is not replaced";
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

std::string reason_for(const Error& error, const Wording&)
{
    if (std::string reason = text_reason(error); !reason.empty()) return reason;
    return file_reason(error);
}

std::string reason_for(const Warning& warning, const Wording&)
{
    return file_warning(warning);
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
