#include "core/bytes.h"

#include <utility>

uint32_t read_u16(std::span<const unsigned char> bytes, uint64_t at)
{
    if (!fits(bytes.size(), at, 2)) return 0;
    return uint32_t(bytes[size_t(at)]) | uint32_t(bytes[size_t(at) + 1]) << 8;
}

uint32_t read_u32(std::span<const unsigned char> bytes, uint64_t at)
{
    if (!fits(bytes.size(), at, 4)) return 0;
    return read_u16(bytes, at) | read_u16(bytes, at + 2) << 16;
}

void write_u32(Bytes& bytes, size_t at, uint32_t value)
{
    if (!fits(bytes.size(), at, 4)) return;
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

Result<Bytes> BytesInMemory::read(uint64_t offset, size_t length) const
{
    if (!fits(bytes_.size(), offset, length)) return Bytes();
    auto start = bytes_.begin() + std::ptrdiff_t(offset);
    return Bytes(start, start + std::ptrdiff_t(length));
}

Result<std::optional<Bytes>> read_within(const ByteSource& file, uint64_t offset, uint64_t length)
{
    if (!fits(file.size(), offset, length)) return std::optional<Bytes>();
    Result<Bytes> bytes = file.read(offset, size_t(length));
    if (!bytes) return bytes.error();
    return std::optional<Bytes>(std::move(*bytes));
}

std::string hex(uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}
