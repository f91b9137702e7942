/*
 * Converts between 64-bit numbers and hexadecimal text, four bits to a digit.
 */
#include "host/common/hex.h"

namespace zqhost {

void appendHex(std::string& out, uint64_t value, int digits, HexCase letters) {
    const char* alphabet = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Starts at 1 so that zero still gives one digit.
    int count = 1;
    while (count < 16 && (value >> (4 * count)) != 0) ++count;
    // 0x1F with digits 4 has count 2 and gets two zeros, "001F"; a longer value is never cut.
    for (int pad = digits; pad > count; --pad) out.push_back('0');
    for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
        out.push_back(alphabet[(value >> shift) & 0xF]);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<uint64_t> readHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int digit = hexDigitValue(c);
        // Tested before the shift, which would otherwise push the top four bits out; leading zeros
        // may run past sixteen digits.
        if (digit < 0 || value > (UINT64_MAX >> 4)) return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

}  // namespace zqhost
