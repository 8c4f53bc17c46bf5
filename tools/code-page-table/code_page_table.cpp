// code-page-table CODE-PAGE OUTPUT: writes to OUTPUT what launcher-stamp
// decides for every character and byte of a code page, one line each, so
// that the Linux tool (iconv) and the Windows one (the Windows API, run
// under Wine) can be compared line by line (compare.sh does).
//
//   E U+XXXX BYTES   the character is stored as BYTES (hex), or "-": refused
//   D BYTES TEXT     BYTES (hex) read as TEXT (code points), or "-": no text
//
// The characters: every one of the Basic Multilingual Plane but the
// surrogates, and every 256th above it. The bytes: each single byte and,
// in the double-byte code pages and UTF-8, every pair that starts with a
// byte from 0x80, and for UTF-8 every triple that starts with 0xE0 or 0xED
// (overlong forms and surrogates).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/code_page.h"
#include "core/utf8.h"
#include "platform/text_conversion.h"

namespace {

std::string hex_of(const std::string& bytes)
{
    std::string text;
    char digits[4];
    for (char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
        text += digits;
    }
    return text;
}

void write_decoding(std::FILE* out, unsigned code_page, const std::string& bytes)
{
    std::string result = " -";
    if (Result<std::string> text = decode_bytes(bytes, code_page, system_character_table())) {
        result.clear();
        for (char32_t point : utf8_to_code_points(*text).value_or(U"?")) {
            char name[16];
            std::snprintf(name, sizeof name, " U+%04X", unsigned(point));
            result += name;
        }
    }
    std::fprintf(out, "D %s%s\n", hex_of(bytes).c_str(), result.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || !is_supported_code_page(unsigned(std::atoi(argv[1])))) {
        std::fprintf(stderr, "usage: code-page-table CODE-PAGE OUTPUT\n");
        return 2;
    }
    auto code_page = unsigned(std::atoi(argv[1]));
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    for (char32_t point = 1; point <= 0x10ffff; point += point < 0x10000 ? 1 : 256) {
        if (point >= 0xd800 && point < 0xe000) continue;
        Result<std::string> bytes = encode_text(code_points_to_utf8(std::u32string(1, point)),
                                                code_page, system_character_table());
        std::fprintf(out, "E U+%04X %s\n", unsigned(point), bytes ? hex_of(*bytes).c_str() : "-");
    }
    for (int first = 0; first < 256; ++first) {
        write_decoding(out, code_page, std::string(1, char(first)));
        bool double_byte = code_page == 932 || code_page == 936 || code_page == 949 ||
                           code_page == 950 || code_page == 65001;
        if (first < 0x80 || !double_byte) continue;
        for (int second = 0; second < 256; ++second) {
            write_decoding(out, code_page, {char(first), char(second)});
            if (code_page != 65001 || (first != 0xe0 && first != 0xed)) continue;
            for (int third = 0x80; third < 0xc0; ++third)
                write_decoding(out, code_page, {char(first), char(second), char(third)});
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
