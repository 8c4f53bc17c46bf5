#include <cstdio>
#include <random>

#include "replace/file_replacement.h"

namespace {

std::string escaped(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

// The length of the UTF-8 sequence that starts at `at`, or 0 when none
// does there (a stray or missing continuation, an overlong form, a
// surrogate or a value past U+10FFFF).
size_t utf8_sequence_at(const std::string& text, size_t at, uint32_t& value)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xe  ? 3
                    : (lead >> 3) == 0x1e ? 4
                                          : 0;
    if (length == 0 || at + length > text.size()) return 0;
    value = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        value = value << 6 | (byte(at + i) & 0x3f);
    }
    static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    return length;
}

}  // namespace

std::string shown_name(const std::string& name)
{
    std::string shown;
    for (size_t at = 0; at < name.size();) {
        uint32_t value = 0;
        size_t length = utf8_sequence_at(name, at, value);
        if (length == 0 || value < 0x20 || (value >= 0x7f && value <= 0x9f)) {
            for (size_t i = 0; i < std::max<size_t>(length, 1); ++i)
                shown += escaped(static_cast<unsigned char>(name[at + i]));
            at += std::max<size_t>(length, 1);
        } else {
            shown.append(name, at, length);
            at += length;
        }
    }
    return shown;
}

std::string temporary_name_for(const std::string& target, uint64_t token)
{
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "launcher-stamp-%012llx.tmp",
                  static_cast<unsigned long long>(token & 0xffffffffffffULL));
    size_t slash = target.find_last_of("/\\");
    size_t base_start = slash == std::string::npos ? 0 : slash + 1;
    std::string folder = target.substr(0, base_start);
    std::string base = target.substr(base_start);
    constexpr size_t longest_name = 255;
    if (base.size() + 1 + std::char_traits<char>::length(suffix) <= longest_name)
        return folder + base + "." + suffix;
    return folder + suffix;
}

uint64_t random_token()
{
    try {
        std::random_device device;
        return uint64_t(device()) << 32 | device();
    } catch (const std::exception&) {
        static std::mt19937_64 fallback{
            std::random_device::result_type(reinterpret_cast<uintptr_t>(&fallback))};
        return fallback();
    }
}
