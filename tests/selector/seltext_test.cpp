#include "selector/seltext.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SelectorTextTest, AccessByteInWords) {
    struct Case {
        uint8_t access;
        const char* words;
    };
    const Case cases[] = {
        {0xF3, "Data R/W Up Acc Pres "},   {0xFB, "Code R/O Acc Pres "},
        {0xFF, "Code R/O Acc Pres "},   // conforming readable code: still R/O
        {0x98, "Code R/O !Acc Pres "},  // execute-only
        {0xF1, "Data R/O Up Acc Pres "},   {0xF7, "Data R/W Dwn Acc Pres "},
        {0x72, "Data R/W Up !Acc !Pres "}, {0x16, "Data R/W Dwn !Acc !Pres "},  // the longest text
        {0x00, "Data R/O Up !Acc !Pres "},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(zquser::accessWords(c.access), c.words) << int{c.access};
    EXPECT_EQ(std::strlen(zquser::accessWords(0x16)), 24u);
}

TEST(SelectorTextTest, PackedDosDateAndTime) {
    // 7 March 1994: year 14 since 1980, month 3, day 7.
    EXPECT_STREQ(zquser::dosDateText((14 << 9) | (3 << 5) | 7), " 3/07/1994");
    EXPECT_STREQ(zquser::dosDateText((45 << 9) | (12 << 5) | 31), "12/31/2025");
    EXPECT_STREQ(zquser::dosDateText(0), " 0/00/1980");
    EXPECT_STREQ(zquser::dosDateText(0xFFFF), "15/31/2107");
    // Five past nine; the seconds are not shown.
    EXPECT_STREQ(zquser::dosTimeText((9 << 11) | (5 << 5) | 29), " 9:05");
    EXPECT_STREQ(zquser::dosTimeText((23 << 11) | (59 << 5)), "23:59");
    EXPECT_STREQ(zquser::dosTimeText(0xFFFF), "31:63");
}

}  // namespace
