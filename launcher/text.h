// Length of 8-bit text that is read no further than it may be.
#pragma once

// The length of the NUL-terminated text, or -1 when no NUL comes within
// the first `limit` bytes; never reads more than `limit` bytes.
inline int text_length_within(const char* text, int limit)
{
    for (int length = 0; length < limit; ++length)
        if (text[length] == '\0') return length;
    return -1;
}
