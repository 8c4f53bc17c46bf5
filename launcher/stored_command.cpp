#include "stored_command.h"

#include "text.h"

#define DEFAULT_STORED_COMMAND "C:\\Kestrelyn\\Kestrl32.exe /n:\"Default settings\""

// clang-format off
#define FILLER_10 "##########"
#define FILLER_100 FILLER_10 FILLER_10 FILLER_10 FILLER_10 FILLER_10 \
                   FILLER_10 FILLER_10 FILLER_10 FILLER_10 FILLER_10
#define FILLER_1000 FILLER_100 FILLER_100 FILLER_100 FILLER_100 FILLER_100 \
                    FILLER_100 FILLER_100 FILLER_100 FILLER_100 FILLER_100

static_assert(sizeof DEFAULT_STORED_COMMAND - 1 == 47);

// Writable initialised data, not code or read-only data: the area is data
// that a user may replace in the file. It is the one thing in the input
// section ".data" (the launcher is built with -fdata-sections, which gives
// every other variable a ".data$NAME" of its own), and both linkers put
// ".data" first in the output section ".data": so the area opens it. The
// literal's own terminating NUL is the area's last byte.
[[gnu::section(".data"), gnu::used]] char command_area[command_area_size] =
    DEFAULT_STORED_COMMAND "\0"
    "  " FILLER_1000;

static_assert(sizeof(DEFAULT_STORED_COMMAND "\0" "  " FILLER_1000) == command_area_size);
// clang-format on

const char* stored_command = command_area;

const char* read_stored_command()
{
    if (text_length_within(stored_command, command_area_size) < 0) return nullptr;
    return stored_command;
}
