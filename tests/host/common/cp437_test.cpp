// Code page 437 to Unicode for snapshots and the terminal.
#include <gtest/gtest.h>

#include <set>

#include "host/common/cp437.h"
#include "tests/support/cases.h"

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
        // The refused ranges are the C0 controls, and DEL with the C1 controls up to 0x9F. Byte
        // 0xFF gives 0xA0, the first value past them, so the no-break space passes.
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << "byte " << b << " is a control";
        // A set drops repeats, so its size counts distinct characters: a second pair of bytes
        // sharing a glyph would bring it below 255.
        seen.insert(u);
    }
    // 0x00 and 0x20 are both a blank; every other byte has its own glyph.
    EXPECT_EQ(seen.size(), 255u);
}

struct GlyphRow {
    const char* name;
    uint8_t byte;
    char32_t unicode;
};

class Cp437Glyphs : public ::testing::TestWithParam<GlyphRow> {};

TEST_P(Cp437Glyphs, OfTheControlRangeAndTheFrames) {
    // The braces turn the byte into an int, so a failure prints a number and not a raw, perhaps
    // unprintable, character.
    EXPECT_EQ(cp437ToUnicode(GetParam().byte), GetParam().unicode) << int{GetParam().byte};
}

const GlyphRow kGlyphs[] = {
    {"NulIsABlank", 0x00, 0x20},      {"Smiley", 0x01, 0x263A},
    {"Bullet", 0x07, 0x2022},         {"Note", 0x0D, 0x266A},
    {"RightPointer", 0x10, 0x25BA},   {"DownPointer", 0x1F, 0x25BC},
    {"House", 0x7F, 0x2302},          {"Vertical", 0xB3, 0x2502},
    {"DoubleVertical", 0xBA, 0x2551}, {"Horizontal", 0xC4, 0x2500},
    {"DoubleTopLeft", 0xC9, 0x2554},  {"DoubleHorizontal", 0xCD, 0x2550},
    {"TopLeft", 0xDA, 0x250C},        {"BottomRight", 0xD9, 0x2518},
    {"SharpS", 0xE1, 0x00DF},         {"NoBreakSpace", 0xFF, 0x00A0},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Cp437Glyphs, ::testing::ValuesIn(kGlyphs), zqtest::RowName{});

TEST(Utf8, EncodesOneToFourBytes) {
    std::string out;
    appendUtf8(out, U'A');
    appendUtf8(out, 0x00E9);
    appendUtf8(out, 0x2554);
    appendUtf8(out, 0x1F600);
    // One string collects all four, so a call that overwrote earlier text would show. For 0x00E9,
    // the top bits 00011 go into 0xC3 and the low six, 101001, into 0xA9.
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

}  // namespace
