#include "host/common/keys.h"

#include <cctype>
#include <string>

#include "host/common/hex.h"

namespace zqhost {
namespace {

struct KeyName {
    std::string_view name;
    uint16_t code;
};

constexpr KeyName kKeyNames[] = {
    {"Esc", 0x011B},       {"Backspace", 0x0E08},   {"Enter", 0x1C0D},     {"Ctrl-Enter", 0x1C0A},
    {"Ctrl-S", 0x1F13},    {"Ctrl-D", 0x2004},      {"Ctrl-G", 0x2207},    {"Ctrl-L", 0x260C},
    {"Ctrl-N", 0x310E},    {"F1", 0x3B00},          {"F5", 0x3F00},        {"Up", 0x4800},
    {"Shift-Up", 0x4838},  {"PgUp", 0x4900},        {"Left", 0x4B00},      {"Shift-Left", 0x4B34},
    {"Right", 0x4D00},     {"Shift-Right", 0x4D36}, {"Down", 0x5000},      {"Shift-Down", 0x5032},
    {"PgDn", 0x5100},      {"Del", 0x5300},         {"Ctrl-F4", 0x6100},   {"Ctrl-F5", 0x6200},
    {"Alt-F3", 0x6A00},    {"Ctrl-End", 0x7500},    {"Ctrl-PgDn", 0x7600}, {"Ctrl-Home", 0x7700},
    {"Ctrl-PgUp", 0x8400}, {"F8", 0x4200},          {"F9", 0x4300},        {"F10", 0x4400},
    {"Alt-X", 0x2D00},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Scan codes of the US keyboard layout for the printable characters 0x20-0x7E.
constexpr uint8_t kScanCodes[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

}  // namespace

std::optional<uint16_t> parseKey(std::string_view word) {
    for (const auto& entry : kKeyNames) {
        if (equalsIgnoringCase(entry.name, word)) return entry.code;
    }
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        auto value = readHex(word.substr(2));
        if (value && *value <= 0xFFFF) return static_cast<uint16_t>(*value);
    }
    return std::nullopt;
}

std::optional<uint16_t> keyForCharacter(char c) {
    auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code > 0x7E) return std::nullopt;
    return static_cast<uint16_t>((kScanCodes[code - 0x20] << 8) | code);
}

}  // namespace zqhost
