// Fuzzes the argument-tail rules, the composition of the started line and
// WinMain, against the KERNEL32 stand-in.
//
// Input: one byte of settings (bit 0: the Shift-JIS lead bytes are DBCS
// lead bytes), then the stored command, a NUL, and the launcher's command
// line. Each text is put in a buffer that ends at its NUL, so that a read
// past the NUL is a read past the buffer, which AddressSanitizer reports.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel32_standin.h"
#include "launch.h"
#include "stored_command.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

std::vector<char> exact_text(const uint8_t* begin, const uint8_t* end)
{
    std::vector<char> text(begin, end);
    text.push_back('\0');
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    kernel32 = {};
    if (data[0] & 1) {
        for (int byte = 0x81; byte <= 0x9f; ++byte) kernel32.lead_bytes.set(size_t(byte));
        for (int byte = 0xe0; byte <= 0xfc; ++byte) kernel32.lead_bytes.set(size_t(byte));
    }
    const uint8_t* end = data + size;
    const uint8_t* stored_end = std::find(data + 1, end, 0);
    const uint8_t* line_begin = stored_end == end ? end : stored_end + 1;
    const uint8_t* line_end = std::find(line_begin, end, 0);
    std::vector<char> stored = exact_text(data + 1, stored_end);
    std::vector<char> line = exact_text(line_begin, line_end);
    size_t stored_length = stored.size() - 1, line_length = line.size() - 1;

    // The tail is a suffix of the command line.
    const char* tail = argument_tail(line.data());
    require(tail >= line.data() && tail <= line.data() + line_length);
    size_t tail_length = line_length - size_t(tail - line.data());
    require(std::strlen(tail) == tail_length);

    // The composed line is stored + " " + tail, or refused exactly when
    // that needs more than 1,499 bytes, with nothing written.
    char composed[command_buffer_size];
    std::memset(composed, '?', sizeof composed);
    bool fits = compose_command_line(composed, stored.data(), tail);
    require(fits == (stored_length + 1 + tail_length <= 1499));
    if (fits) {
        std::string expected = std::string(stored.data()) + " " + tail;
        require(std::memcmp(composed, expected.c_str(), expected.size() + 1) == 0);
    } else {
        for (char byte : composed) require(byte == '?');
    }

    // WinMain, with the stored command in an area of its own: an area
    // without a NUL, or a line that does not fit, starts nothing.
    std::vector<char> area(command_area_size, '#');
    std::memcpy(area.data(), stored.data(), std::min(stored.size(), area.size()));
    const char* saved = stored_command;
    stored_command = area.data();
    int status = WinMain(nullptr, nullptr, tail, 0);
    stored_command = saved;
    bool area_ends = stored_length < size_t(command_area_size);
    require((kernel32.winexec_calls == 1) == (area_ends && fits));
    require(status == (kernel32.winexec_calls == 1 ? 0 : 1));
    return 0;
}
