#include "host/common/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using zqhost::HexCase;

TEST(HexTest, DigitsArePaddedToTheWidthAskedForInEitherCase) {
    struct Case {
        uint64_t value;
        int digits;
        HexCase letters;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, HexCase::Upper, "0"},
        {0, 4, HexCase::Upper, "0000"},
        {0xAB, 1, HexCase::Upper, "AB"},
        {0xAB, 1, HexCase::Lower, "ab"},
        {0xAB, 2, HexCase::Lower, "ab"},
        {0x7, 2, HexCase::Upper, "07"},
        {0x87, 4, HexCase::Upper, "0087"},
        {0x10042, 8, HexCase::Upper, "00010042"},
        {0x123456789, 8, HexCase::Upper, "123456789"},  // wider than asked: never cut
        {0xFFFFFFFFFFFFFFFFull, 1, HexCase::Upper, "FFFFFFFFFFFFFFFF"},
        {0x8000000000000000ull, 20, HexCase::Lower, "00008000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zqhost::hexDigits(c.value, c.digits, c.letters), c.text) << c.text;
        std::string out = "m";
        zqhost::appendHex(out, c.value, c.digits, c.letters);
        EXPECT_EQ(out, std::string("m") + c.text);
    }
    EXPECT_EQ(zqhost::hexNumber(0xFF000000), "0xFF000000");
    EXPECT_EQ(zqhost::hexNumber(0), "0x0");
}

TEST(HexTest, ReadingTakesDigitsOfEitherCaseAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<uint64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"1f", 0x1F},
        {"1F", 0x1F},
        {"aBcD", 0xABCD},
        {"00000000000000000000001", 1},  // leading zeros do not count against the width
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
        {"10000000000000000", std::nullopt},  // 2^64
        {"", std::nullopt},
        {"0x10", std::nullopt},
        {"12 ", std::nullopt},
        {" 12", std::nullopt},
        {"-1", std::nullopt},
        {"g", std::nullopt},
        {"1h", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zqhost::readHex(c.text), c.value) << c.text;
}

TEST(HexTest, EveryCharacterHasTheDigitValueOfItsCase) {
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
        EXPECT_EQ(zqhost::readHex(zqhost::hexDigits(value, 1, HexCase::Lower)), value);
        EXPECT_EQ(zqhost::readHex(zqhost::hexDigits(value, 16)), value);
    }
}

}  // namespace
