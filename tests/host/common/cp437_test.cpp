// Code page 437 to Unicode for snapshots and the terminal.
#include <gtest/gtest.h>

#include <set>

#include "host/common/cp437.h"

namespace {

using zqhost::appendUtf8;
using zqhost::cp437ToUnicode;

TEST(Cp437, PrintableAsciiIsItself) {
    for (int b = 0x20; b <= 0x7E; ++b) EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(b)), b);
}

TEST(Cp437, EveryByteIsAVisibleCharacter) {
    std::set<char32_t> seen;
    for (int b = 0; b <= 0xFF; ++b) {
        char32_t u = cp437ToUnicode(static_cast<uint8_t>(b));
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << "byte " << b << " is a control";
        seen.insert(u);
    }
    // 0x00 and 0x20 are both a blank; every other byte has its own glyph.
    EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437, GlyphsOfTheControlRangeAndTheFrames) {
    struct {
        uint8_t byte;
        char32_t unicode;
    } cases[] = {{0x00, 0x20},   {0x01, 0x263A}, {0x07, 0x2022}, {0x0D, 0x266A},
                 {0x10, 0x25BA}, {0x1F, 0x25BC}, {0x7F, 0x2302}, {0xB3, 0x2502},
                 {0xBA, 0x2551}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550},
                 {0xDA, 0x250C}, {0xD9, 0x2518}, {0xE1, 0x00DF}, {0xFF, 0x00A0}};
    for (const auto& c : cases) EXPECT_EQ(cp437ToUnicode(c.byte), c.unicode) << int{c.byte};
}

TEST(Utf8, EncodesOneToFourBytes) {
    std::string out;
    appendUtf8(out, U'A');
    appendUtf8(out, 0x00E9);
    appendUtf8(out, 0x2554);
    appendUtf8(out, 0x1F600);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

}  // namespace
