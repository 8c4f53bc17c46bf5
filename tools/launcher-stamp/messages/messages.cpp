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

}  // namespace

std::string reason_for(const Error& error, const Wording&)
{
    return text_reason(error);
}

std::string reason_for(const Warning& warning, const Wording&)
{
    switch (warning.code) {
        case WarningCode::none:
            break;
    }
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
