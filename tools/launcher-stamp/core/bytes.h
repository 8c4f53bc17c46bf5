// Bytes, and the one way that launcher-stamp reads fields from them: every
// read is checked against the bytes' size, so no file, however made, leads
// to a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

using Bytes = std::vector<unsigned char>;

// Little-endian fields. A field that does not lie wholly within `bytes`
// reads as 0: callers check with fits() first wherever that matters.
uint32_t read_u16(std::span<const unsigned char> bytes, uint64_t at);
uint32_t read_u32(std::span<const unsigned char> bytes, uint64_t at);
void write_u32(Bytes& bytes, size_t at, uint32_t value);

// Whether `length` bytes at `at` lie within `size` bytes.
constexpr bool fits(uint64_t size, uint64_t at, uint64_t length)
{
    return at <= size && length <= size - at;
}

// A file's bytes, read piece by piece: a program's file is not read whole,
// a launcher's is held in memory.
class ByteSource {
public:
    virtual uint64_t size() const = 0;
    // The `length` bytes at `offset`, which the caller has checked to lie
    // within size(); an error when the system cannot read them.
    virtual Result<Bytes> read(uint64_t offset, size_t length) const = 0;

protected:
    ~ByteSource() = default;
};

class BytesInMemory final : public ByteSource {
public:
    explicit BytesInMemory(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    Result<Bytes> read(uint64_t offset, size_t length) const override;

private:
    std::span<const unsigned char> bytes_;
};

// The `length` bytes at `offset`, when they lie within the file; none when
// they do not, which is a fact about the file; an error when the system
// cannot read them.
Result<std::optional<Bytes>> read_within(const ByteSource& file, uint64_t offset, uint64_t length);

// "0x2a7".
std::string hex(uint64_t value);
