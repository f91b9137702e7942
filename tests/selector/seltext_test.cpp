#include "selector/seltext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct AccessCase {
    uint8_t access;
    const char* words;
};

class AccessWords : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessWords, AccessByteInWords) {
    EXPECT_STREQ(zquser::accessWords(GetParam().access), GetParam().words)
        << int{GetParam().access};
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, AccessWords,
    ::testing::Values(
        AccessCase{0xF3, "Data R/W Up Acc Pres "}, AccessCase{0xFB, "Code R/O Acc Pres "},
        AccessCase{0xFF, "Code R/O Acc Pres "},   // conforming readable code: still R/O
        AccessCase{0x98, "Code R/O !Acc Pres "},  // execute-only
        AccessCase{0xF1, "Data R/O Up Acc Pres "}, AccessCase{0xF7, "Data R/W Dwn Acc Pres "},
        AccessCase{0x72, "Data R/W Up !Acc !Pres "},
        AccessCase{0x16, "Data R/W Dwn !Acc !Pres "},  // the longest text
        AccessCase{0x00, "Data R/O Up !Acc !Pres "}),
    [](const auto& test) {
        char name[8];
        std::snprintf(name, sizeof name, "x%02X", unsigned{test.param.access});
        return std::string(name);
    });

TEST(SelectorTextTest, TheLongestAccessTextIs24Characters) {
    // The count includes the blank after the last word.
    EXPECT_EQ(std::strlen(zquser::accessWords(0x16)), 24u);
}

TEST(SelectorTextTest, PackedDosDateAndTime) {
    // 7 March 1994: year 14 since 1980, month 3, day 7.
    EXPECT_STREQ(zquser::dosDateText((14 << 9) | (3 << 5) | 7), " 3/07/1994");
    EXPECT_STREQ(zquser::dosDateText((45 << 9) | (12 << 5) | 31), "12/31/2025");
    // Month and day 0 are printed as they are, not rejected.
    EXPECT_STREQ(zquser::dosDateText(0), " 0/00/1980");
    // All bits set give year 1980 + 127, month 15 and day 31.
    EXPECT_STREQ(zquser::dosDateText(0xFFFF), "15/31/2107");
    // Five past nine; the seconds are not shown.
    EXPECT_STREQ(zquser::dosTimeText((9 << 11) | (5 << 5) | 29), " 9:05");
    EXPECT_STREQ(zquser::dosTimeText((23 << 11) | (59 << 5)), "23:59");
    EXPECT_STREQ(zquser::dosTimeText(0xFFFF), "31:63");
}

}  // namespace
