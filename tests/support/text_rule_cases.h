// The characters and bytes on which glibc's tables and Windows' (as Wine
// has them) differ, with what launcher-stamp must decide for each, on
// Linux and on Windows alike: the C1 controls and the private-use
// characters are held by no code page, and the rest follow Windows.
// tests/stamp runs them through launcher-stamp, tests/wine through
// launcher-stamp.exe.
#pragma once

#include <string>
#include <vector>

// A command typed as text: stored as `stored` in code page `code_page`, or,
// when `stored` is empty, refused with `reason` after "FILE: ".
struct TypedText {
    const char* name;
    std::string code_page;
    std::string text;  // UTF-8
    std::string stored;
    std::string reason;
};

// Stored bytes read with show --codepage: printed as `text`, or, when
// `text` is empty, refused with `reason` after "FILE: ".
struct ReadBytes {
    const char* name;
    std::string code_page;
    std::string bytes;
    std::string text;  // UTF-8
    std::string reason;
};

inline std::string never_stored(const std::string& character, const std::string& kind)
{
    return "the command holds U+" + character + ", " + kind +
           ", which launcher-stamp stores in no code page";
}

inline std::string no_character(const std::string& byte, const std::string& code_page)
{
    return "the stored command holds the byte 0x" + byte +
           " at offset 3, which stands for no character in code page " + code_page;
}

inline const std::vector<TypedText> typed_texts = {
    // Windows' single-byte tables give the bytes that mean nothing else
    // to the C1 controls; glibc's give them to nothing.
    {"C1In1252", "1252", "C:\\\u0081.exe", "", never_stored("0081", "a control character")},
    {"C1ReturnIn1252", "1252", "C:\\\u008d.exe", "", never_stored("008D", "a control character")},
    {"C1In1252Too", "1252", "C:\\\u0090.exe", "", never_stored("0090", "a control character")},
    {"C1In874", "874", "C:\\\u0098.exe", "", never_stored("0098", "a control character")},
    {"C1In932", "932", "C:\\\u0080.exe", "", never_stored("0080", "a control character")},
    {"C1InUtf8", "65001", "C:\\\u0085.exe", "", never_stored("0085", "a control character")},
    {"LastC1InUtf8", "65001", "C:\\\u009f.exe", "", never_stored("009F", "a control character")},
    // Windows' double-byte tables map the end-user-defined characters.
    {"PrivateUseIn936", "936", "C:\\\ue4c6.exe", "",
     never_stored("E4C6", "a private-use character")},
    {"PrivateUseIn949", "949", "C:\\\ue000.exe", "",
     never_stored("E000", "a private-use character")},
    {"PrivateUseIn950", "950", "C:\\\ue000.exe", "",
     never_stored("E000", "a private-use character")},
    {"PrivateUseInUtf8", "65001", "C:\\\uf8ff.exe", "",
     never_stored("F8FF", "a private-use character")},
    // glibc writes these as 0xA2 0xA4 and so on; Windows as below.
    {"BoxDrawing2550In950", "950", "C:\\\u2550.exe", "C:\\\xf9\xf9.exe", ""},
    {"BoxDrawing255EIn950", "950", "C:\\\u255e.exe", "C:\\\xf9\xe9.exe", ""},
    {"BoxDrawing2561In950", "950", "C:\\\u2561.exe", "C:\\\xf9\xeb.exe", ""},
    {"BoxDrawing256AIn950", "950", "C:\\\u256a.exe", "C:\\\xf9\xea.exe", ""},
    // Hebrew point holam haser for vav: in Windows' 1255, not glibc's.
    {"HolamHaserIn1255", "1255", "C:\\\u05ba.exe", "C:\\\xca.exe", ""},
};

inline const std::vector<ReadBytes> read_bytes_cases = {
    {"C1In1252", "1252", "C:\\\x81.exe", "", no_character("81", "1252")},
    {"C1ReturnIn1252", "1252", "C:\\\x8d.exe", "", no_character("8d", "1252")},
    {"C1In1252Too", "1252", "C:\\\x90.exe", "", no_character("90", "1252")},
    {"C1In1251", "1251", "C:\\\x98.exe", "", no_character("98", "1251")},
    {"C1In932", "932", "C:\\\x80.exe", "", no_character("80", "932")},
    {"C1InUtf8", "65001", "C:\\\xc2\x85.exe", "", no_character("c2", "65001")},
    {"PrivateUseIn936", "936", "C:\\\xa1\x40.exe", "", no_character("a1", "936")},
    {"PrivateUseIn949", "949", "C:\\\xc9\xa1.exe", "", no_character("c9", "949")},
    {"PrivateUseIn950", "950", "C:\\\xfa\x40.exe", "", no_character("fa", "950")},
    {"WindowsBoxDrawingIn950", "950", "C:\\\xf9\xf9.exe", "C:\\\u2550.exe", ""},
    {"Big5BoxDrawingIn950", "950", "C:\\\xa2\xa4.exe", "C:\\\u2550.exe", ""},
    {"HolamHaserIn1255", "1255", "C:\\\xca.exe", "C:\\\u05ba.exe", ""},
    // Four bytes of UTF-8: a character outside the Basic Multilingual Plane.
    {"OutsideTheBmpInUtf8", "65001", "C:\\\xf0\x9f\x98\x80.exe", "C:\\\U0001f600.exe", ""},
    // A lead byte whose trail byte is none: no character, not a guess.
    {"LeadByteBeforeABlankIn932", "932", "C:\\\x81 x", "", no_character("81", "932")},
};
