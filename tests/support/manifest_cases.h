// Manifests that a program carries, each with the one warning that
// launcher-stamp must give about the program, or none: on Linux, where
// pugixml reads the XML, and on Windows, where XmlLite does, alike.
// tests/stamp runs them through launcher-stamp, tests/wine through
// launcher-stamp.exe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ManifestCase {
    const char* name;
    std::string manifest;  // its bytes, as the resource holds them, but for padded_size
    std::string warning;   // its start after "warning: the program file PATH ", or ""
    // False where XmlLite as Wine has it, unlike Windows', lets the fault by.
    bool under_wine = true;
    // When not 0, the resource holds `manifest` padded to this many bytes.
    // Padded when a test asks, not here: gtest copies each case several
    // times at every start of a test program, and a test runs in a process
    // of its own.
    size_t padded_size = 0;

    std::string bytes() const;
};

namespace manifest_cases {

inline const std::string asm_v1 = "urn:schemas-microsoft-com:asm.v1";
inline const std::string asm_v2 = "urn:schemas-microsoft-com:asm.v2";
inline const std::string asm_v3 = "urn:schemas-microsoft-com:asm.v3";

// A manifest whose requestedPrivileges holds `inside`, with `declaration`
// first.
inline std::string privileges(const std::string& inside,
                              const std::string& declaration = R"(<?xml version="1.0"?>)")
{
    return declaration + "\n<assembly xmlns=\"" + asm_v1 +
           "\" manifestVersion=\"1.0\">\n"
           "  <trustInfo xmlns=\"" +
           asm_v3 +
           "\">\n"
           "    <security>\n"
           "      <requestedPrivileges>\n"
           "        " +
           inside +
           "\n"
           "      </requestedPrivileges>\n"
           "    </security>\n"
           "  </trustInfo>\n"
           "</assembly>\n";
}

inline std::string level_element(const std::string& level)
{
    return R"(<requestedExecutionLevel level=")" + level + R"(" uiAccess="false"/>)";
}

// `text`, which is ASCII, as UTF-16 with its byte order mark.
inline std::string utf16(const std::string& text, bool big_endian)
{
    std::string wide = big_endian ? "\xfe\xff" : "\xff\xfe";
    for (char c : text) wide += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return wide;
}

// `manifest` padded, with blanks before its last line, to `size` bytes.
inline std::string padded_to(std::string manifest, size_t size)
{
    size_t last_line = manifest.rfind("</assembly>");
    manifest.insert(last_line, size - manifest.size(), ' ');
    return manifest;
}

inline std::string asks_for(const std::string& level)
{
    return "asks in its manifest for administrator rights (requestedExecutionLevel " + level;
}

inline const std::string unreadable = "has a manifest that cannot be read (";
inline const std::string not_well_formed = unreadable + "its XML is not well-formed)";

inline const std::vector<ManifestCase> all = {
    {"AsInvoker", privileges(level_element("asInvoker")), ""},
    {"RequireAdministrator", privileges(level_element("requireAdministrator")),
     asks_for("requireAdministrator)")},
    {"LevelInAnyCase", privileges(level_element("HIGHESTavailable")),
     asks_for("HIGHESTavailable, which asks for them when an administrator runs it)")},

    // What the XML says, not what its text looks like.
    {"GreaterThanInAnEarlierValue",
     privileges(R"(<requestedExecutionLevel uiAccess="a>b" level="requireAdministrator"/>)"),
     asks_for("requireAdministrator)")},
    {"CharacterReferences",
     privileges(R"(<requestedExecutionLevel level="&#x72;equire&#65;dministrator"/>)"),
     asks_for("requireAdministrator)")},
    {"LevelInsideAnotherValue",
     privileges(R"(<requestedExecutionLevel uiAccess="false level='asInvoker'" )"
                R"(level="requireAdministrator"/>)"),
     asks_for("requireAdministrator)")},
    {"CdataQuotesAnElement",
     privileges(R"(<![CDATA[<requestedExecutionLevel level="requireAdministrator"/>]]>)" +
                level_element("asInvoker")),
     ""},
    {"CommentQuotesAnElement",
     privileges("<!-- " + level_element("requireAdministrator") + " -->" +
                level_element("asInvoker")),
     ""},

    // Its encoding, by its byte order mark.
    {"Utf8ByteOrderMark", "\xef\xbb\xbf" + privileges(level_element("requireAdministrator")),
     asks_for("requireAdministrator)")},
    {"Utf16LittleEndian",
     utf16(privileges(level_element("requireAdministrator"),
                      R"(<?xml version="1.0" encoding="UTF-16"?>)"),
           false),
     asks_for("requireAdministrator)")},
    {"Utf16BigEndian",
     utf16(privileges(level_element("requireAdministrator"),
                      R"(<?xml version="1.0" encoding="UTF-16"?>)"),
           true),
     asks_for("requireAdministrator)")},

    // The element by its namespace: Windows' assembly namespaces, as a
    // default namespace or by a prefix, but no other.
    {"PrefixedAsmV2",
     "<assembly xmlns=\"" + asm_v1 + "\" manifestVersion=\"1.0\"><v2:trustInfo xmlns:v2=\"" +
         asm_v2 +
         "\"><v2:security><v2:requestedPrivileges>"
         "<v2:requestedExecutionLevel level=\"requireAdministrator\"/>"
         "</v2:requestedPrivileges></v2:security></v2:trustInfo></assembly>",
     asks_for("requireAdministrator)")},
    {"AsmV2ThenAsmV3",
     "<assembly xmlns=\"" + asm_v1 + "\" manifestVersion=\"1.0\"><trustInfo xmlns=\"" + asm_v2 +
         "\"><security><requestedPrivileges xmlns=\"" + asm_v3 + "\">" +
         level_element("highestAvailable") +
         "</requestedPrivileges></security></trustInfo></assembly>",
     asks_for("highestAvailable, which asks for them when an administrator runs it)")},
    {"AsmV1Throughout",
     "<assembly xmlns=\"" + asm_v1 +
         "\" manifestVersion=\"1.0\"><trustInfo><security><requestedPrivileges>" +
         level_element("requireAdministrator") +
         "</requestedPrivileges></security></trustInfo></assembly>",
     asks_for("requireAdministrator)")},
    {"ForeignDefaultNamespace",
     privileges(R"(<requestedExecutionLevel xmlns="urn:example" level="requireAdministrator"/>)"),
     ""},
    {"ForeignPrefix",
     privileges(R"(<x:requestedExecutionLevel xmlns:x="urn:example" )"
                R"(level="requireAdministrator"/>)"),
     ""},
    {"PrefixedLevelAttribute",
     privileges(R"(<requestedExecutionLevel xmlns:x="urn:example" )"
                R"(x:level="requireAdministrator"/>)"),
     ""},
    // Anywhere in the tree, which errs on the side of a warning.
    {"ElementElsewhere",
     "<assembly xmlns=\"" + asm_v1 + "\" manifestVersion=\"1.0\">" +
         level_element("requireAdministrator") + "</assembly>",
     asks_for("requireAdministrator)")},
    {"SecondElementAsks",
     privileges(level_element("asInvoker") + level_element("requireAdministrator")),
     asks_for("requireAdministrator)")},

    // What cannot be read says so.
    {"UnclosedElement",
     R"(<assembly xmlns="urn:schemas-microsoft-com:asm.v1"><requestedExecutionLevel level="asInvoker">)",
     not_well_formed},
    {"MismatchedEndTag", privileges(level_element("asInvoker") + "</security>"), not_well_formed},
    {"UnquotedValue", privileges("<requestedExecutionLevel level=asInvoker/>"), not_well_formed},
    {"NotXml", "level=\"requireAdministrator\"", not_well_formed},
    {"UndeclaredPrefix", privileges(R"(<x:requestedExecutionLevel level="asInvoker"/>)"),
     not_well_formed, false},
    {"LevelTwice",
     privileges(R"(<requestedExecutionLevel level="asInvoker" level="requireAdministrator"/>)"),
     not_well_formed},
    {"DocumentType",
     "<!DOCTYPE assembly [<!ENTITY level \"requireAdministrator\">]>\n" +
         privileges("<requestedExecutionLevel level=\"&level;\"/>", ""),
     unreadable + "its XML declares a document type, which launcher-stamp does not read)"},

    // The most that is read, exactly, and a byte more.
    {"LargestManifest", privileges(level_element("requireAdministrator")),
     asks_for("requireAdministrator)"), true, 1 << 20},
    {"ManifestTooLarge", privileges(level_element("requireAdministrator")),
     unreadable + "the manifest is 1048577 bytes, more than the 1048576 that launcher-stamp reads)",
     true, (1 << 20) + 1},
};

}  // namespace manifest_cases

inline std::string ManifestCase::bytes() const
{
    return padded_size == 0 ? manifest : manifest_cases::padded_to(manifest, padded_size);
}
