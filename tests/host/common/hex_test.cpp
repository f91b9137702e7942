/*
 * Checks hex text in both directions: numbers written with a least width and a letter case, and
 * text read back as a 64-bit number or refused. Tables of literal values pin each direction
 * separately, so a mistake shared by writer and reader cannot hide. The last test then joins the
 * two, feeding what the writer gives to the reader.
 */
#include "host/common/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/cases.h"

namespace {

using zqhost::HexCase;

struct WriteRow {
    const char* name;
    uint64_t value;
    int digits;
    HexCase letters;
    const char* text;
};

class HexWriting : public ::testing::TestWithParam<WriteRow> {};

TEST_P(HexWriting, DigitsArePaddedToTheWidthAskedForInEitherCase) {
    const WriteRow& c = GetParam();
    EXPECT_EQ(zqhost::hexDigits(c.value, c.digits, c.letters), c.text) << c.text;
    // The text already in the string must survive, because the append form adds to its end.
    std::string out = "m";
    zqhost::appendHex(out, c.value, c.digits, c.letters);
    EXPECT_EQ(out, std::string("m") + c.text);
}

// The width is a minimum: 0x87 in four digits gains two zeros, while 0x123456789 asked for in
// eight keeps all nine of its digits.
const WriteRow kWrites[] = {
    {"ZeroInOneDigit", 0, 1, HexCase::Upper, "0"},
    {"ZeroInFour", 0, 4, HexCase::Upper, "0000"},
    {"Upper", 0xAB, 1, HexCase::Upper, "AB"},
    {"Lower", 0xAB, 1, HexCase::Lower, "ab"},
    {"LowerInTwo", 0xAB, 2, HexCase::Lower, "ab"},
    {"PaddedToTwo", 0x7, 2, HexCase::Upper, "07"},
    {"PaddedToFour", 0x87, 4, HexCase::Upper, "0087"},
    {"PaddedToEight", 0x10042, 8, HexCase::Upper, "00010042"},
    {"WiderThanAskedIsNeverCut", 0x123456789, 8, HexCase::Upper, "123456789"},
    {"AllSixtyFourBits", 0xFFFFFFFFFFFFFFFFull, 1, HexCase::Upper, "FFFFFFFFFFFFFFFF"},
    {"PaddedBeyondSixteen", 0x8000000000000000ull, 20, HexCase::Lower, "00008000000000000000"},
};

INSTANTIATE_TEST_SUITE_P(Values, HexWriting, ::testing::ValuesIn(kWrites), zqtest::RowName{});

TEST(HexTest, NumbersCarryTheirPrefix) {
    EXPECT_EQ(zqhost::hexNumber(0xFF000000), "0xFF000000");
    EXPECT_EQ(zqhost::hexNumber(0), "0x0");
}

struct ReadRow {
    const char* name;
    const char* text;
    // An empty optional means refused, which keeps bad text apart from a valid zero.
    std::optional<uint64_t> value;
};

class HexReading : public ::testing::TestWithParam<ReadRow> {};

TEST_P(HexReading, TakesDigitsOfEitherCaseAndNothingElse) {
    EXPECT_EQ(zqhost::readHex(GetParam().text), GetParam().value) << GetParam().text;
}

// The limit is on the value, not on the length of the text: a long run of zeros before a 1 still
// reads as 1, but a 1 followed by sixteen zeros is 2^64, one more than 64 bits hold, and is
// refused.
const ReadRow kReads[] = {
    {"Zero", "0", 0},
    {"Lower", "1f", 0x1F},
    {"Upper", "1F", 0x1F},
    {"MixedCase", "aBcD", 0xABCD},
    {"LeadingZerosDoNotCountAgainstTheWidth", "00000000000000000000001", 1},
    {"AllSixtyFourBits", "FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
    {"TwoToTheSixtyFour", "10000000000000000", std::nullopt},
    {"Empty", "", std::nullopt},
    {"Prefix", "0x10", std::nullopt},
    {"TrailingBlank", "12 ", std::nullopt},
    {"LeadingBlank", " 12", std::nullopt},
    {"Sign", "-1", std::nullopt},
    {"NotADigit", "g", std::nullopt},
    {"Suffix", "1h", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Texts, HexReading, ::testing::ValuesIn(kReads), zqtest::RowName{});

TEST(HexTest, EveryCharacterHasTheDigitValueOfItsCase) {
    // The counter is an int because an eight-bit one would wrap before reaching 256 and the loop
    // would not end. Where char is signed, values from 128 up arrive as negative characters and
    // must still give -1.
    for (int c = 0; c < 256; ++c) {
        char ch = static_cast<char>(c);
        int expected = c >= '0' && c <= '9'   ? c - '0'
                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        EXPECT_EQ(zqhost::hexDigitValue(ch), expected) << c;
    }
}

TEST(HexTest, WhatIsWrittenReadsBack) {
    for (uint64_t value : {0ull, 1ull, 0xFull, 0x10ull, 0xDEADBEEFull, 0x0123456789ABCDEFull,
                           0xFFFFFFFFFFFFFFFFull}) {
        // Both forms must read back: 0x10 is written as "10" with width 1, and as fourteen zeros
        // and then "10" with width 16.
        EXPECT_EQ(zqhost::readHex(zqhost::hexDigits(value, 1, HexCase::Lower)), value);
        EXPECT_EQ(zqhost::readHex(zqhost::hexDigits(value, 16)), value);
    }
}

}  // namespace
