// Hexadecimal numbers as the host writes and reads them: in messages and on the debugger's
// screen (upper case), in gdb packets (lower case), in target files, scripts, key codes and
// the stub's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zqhost {

enum class HexCase { Upper, Lower };

// Appends `value`'s hexadecimal digits to `out`, zero-padded to at least `digits` of them.
void appendHex(std::string& out, uint64_t value, int digits = 1, HexCase letters = HexCase::Upper);

inline std::string hexDigits(uint64_t value, int digits = 1, HexCase letters = HexCase::Upper) {
    std::string text;
    appendHex(text, value, digits, letters);
    return text;
}

// "0x" and the digits, upper case: how messages show an address, a selector or a size.
inline std::string hexNumber(uint64_t value) {
    return "0x" + hexDigits(value);
}

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

// A run of hexadecimal digits (either case, no prefix, no blanks) as a number; nullopt when it
// is empty, holds anything else or does not fit 64 bits.
std::optional<uint64_t> readHex(std::string_view digits);

}  // namespace zqhost
