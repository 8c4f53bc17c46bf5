#include "messages/messages.h"

#include <cstdio>

#include "core/authenticode.h"
#include "core/launcher_image.h"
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
    const std::string unreadable = not_genuine + "its signature cannot be checked: ";
    const std::string not_authenticode =
        unreadable +
        "its certificate table holds no Authenticode signature that launcher-stamp can read";
    const std::string not_covered = " and that no signature covers";
    switch (error.code) {
        case Code::certificate_table_too_short:
            return unreadable + "its certificate table, of " + std::to_string(f.size) +
                   " bytes, is too short to hold a certificate";
        case Code::certificate_entry_length:
            return unreadable + "its certificate table's first entry says that it is " +
                   std::to_string(f.value) + " bytes long, in a table of " + std::to_string(f.size);
        case Code::certificate_entry_type:
            return unreadable + "its certificate table's first entry is of revision " +
                   hex(f.value) + " and type " + hex(f.limit) +
                   ", not an Authenticode signature (revision 0x200, type 0x2)";
        case Code::certificate_entry_extra:
            return not_genuine + "its certificate table's entry at " + hex(f.other_offset) +
                   " holds " + std::to_string(f.size) + " bytes at " + hex(f.offset) +
                   " that are neither its signature nor the zeros that pad it to a multiple of 8 "
                   "bytes," +
                   not_covered;
        case Code::certificate_table_extra:
            return not_genuine + "its certificate table holds " + std::to_string(f.size) +
                   " bytes at " + hex(f.offset) + ", after its entry at " + hex(f.other_offset) +
                   ", that are neither a certificate entry nor the zeros that pad one to a "
                   "multiple of 8 bytes," +
                   not_covered;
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
        case Code::signature_changed_after_signing:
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

}  // namespace

std::string reason_for(const Error& error, const Wording&)
{
    if (std::string reason = signature_reason(error); !reason.empty()) return reason;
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
