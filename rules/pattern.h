// The search pattern's grammar, the one the plug-in's search dialog and the debugger's `find`
// read: hexadecimal bytes and quoted strings, at most 16 bytes.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zquser::rules {

// The most bytes a search pattern holds.
inline constexpr int kPatternBytes = 16;

inline constexpr bool isHexDigit(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

inline constexpr unsigned hexValue(unsigned char c) {
    if (c <= '9') return c - '0';
    if (c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// Bytes of a search text into out; returns how many (0 to kPatternBytes), and reads no further
// once it has that many. Outside quotes a run of hexadecimal digits gives one byte (its low
// eight bits); between apostrophes or double quotes, either of which closes what the other
// opened, each character gives its code. Blanks are never part of a pattern, and any other
// character outside quotes (a comma, a sign, the x of 0x) only separates.
inline int parsePattern(const char* text, uint8_t out[kPatternBytes]) {
    int count = 0;
    bool quoted = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        unsigned char c = *p;
        if (c == ' ') {
            ++p;
            continue;
        }
        if (c == '\'' || c == '"') {
            quoted = !quoted;
            ++p;
            continue;
        }
        if (quoted) {
            out[count++] = c;
            ++p;
        } else if (isHexDigit(c)) {
            // A run of digits is one unsigned 32-bit number that stops growing at FFFFFFFF, the
            // way the C library's conversion of the 32-bit platforms saturates; its low byte
            // is stored. Up to eight digits that is the last two.
            uint64_t value = 0;
            for (; isHexDigit(*p); ++p)
                value = std::min<uint64_t>((value << 4) | hexValue(*p), 0xFFFFFFFF);
            out[count++] = static_cast<uint8_t>(value);
        } else {
            ++p;
            continue;
        }
        if (count == kPatternBytes) return count;
    }
    return count;
}

}  // namespace zquser::rules
