// The code pages' tables, from the platform: glibc's iconv on Linux
// (text_conversion_iconv.cpp), the Windows API on Windows
// (text_conversion_windows.cpp). core/code_page.h holds the rules that
// decide with them.
#pragma once

#include "core/code_page.h"

// The platform's tables.
const CharacterTable& system_character_table();

// The machine's own ANSI code page on Windows (GetACP); 0 elsewhere.
unsigned machine_code_page();
