// The launcher's text: 8-bit bytes in the ANSI code page of the Windows
// machine that runs it, never converted there. launcher-stamp takes text
// as Unicode (UTF-8 on Linux, UTF-16 arguments on Windows) and stores the
// bytes that such a machine reads as exactly that text, or refuses.
//
// A character is stored only when the code page holds it as one character
// of its own (one byte, or two in the double-byte code pages) that reads
// back as the same character. So no best-fit look-alike (Ω as O, ¥ as \)
// and no decomposition (ế as e, circumflex and acute) is ever stored.
//
// The Linux tool and the Windows one decide alike for every character and
// byte: the C1 controls (U+0080 to U+009F) and the private-use characters
// are held by no code page, whatever a platform's table says, and where
// glibc's tables differ from Windows' otherwise, both follow Windows'.
#pragma once

#include <string>

// The code pages that --codepage accepts: the ANSI code pages of Windows,
// and 65001 (UTF-8), which Windows can be set to use as its ANSI one.
bool is_supported_code_page(unsigned code_page);
extern const char supported_code_pages[];  // "874, 932, ..." for messages

// The machine's own ANSI code page on Windows (GetACP); 0 elsewhere.
// (In text_conversion_windows.cpp and text_conversion_iconv.cpp.)
unsigned machine_code_page();

// The bytes that a machine with `code_page` reads as `text` (UTF-8);
// false, with `error` naming the first character it cannot hold exactly.
bool encode_text(const std::string& text, unsigned code_page, std::string& bytes,
                 std::string& error);

// `text` itself when it is ASCII, which every ANSI code page reads alike;
// false, with `error` naming its first other character, when it is not.
bool take_ascii_text(const std::string& text, std::string& bytes, std::string& error);

// The text (UTF-8) that `bytes` stand for in `code_page`; false, with
// `error` naming the first byte that stands for no character there.
bool decode_bytes(const std::string& bytes, unsigned code_page, std::string& text,
                  std::string& error);
