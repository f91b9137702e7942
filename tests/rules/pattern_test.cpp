// The pattern grammar that the plug-in's search dialog and the debugger's find both read, the
// access byte's words of the detail view and print ldt, and the rights an alias gets.
#include "rules/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/accesswords.h"
#include "rules/alias.h"
#include "tests/support/cases.h"

namespace {

using namespace zquser::rules;

struct PatternRow {
    const char* name;
    const char* text;
    std::vector<uint8_t> bytes;
};

class PatternGrammar : public ::testing::TestWithParam<PatternRow> {};

TEST_P(PatternGrammar, GivesTheBytes) {
    // Bytes past the count must stay as they were.
    uint8_t out[kPatternBytes + 4];
    std::fill(std::begin(out), std::end(out), 0xEE);
    int n = parsePattern(GetParam().text, out);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, kPatternBytes);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), GetParam().bytes) << GetParam().text;
    for (size_t i = static_cast<size_t>(n); i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

const PatternRow kPatterns[] = {
    {"HexPairs", "05 EA 23 D5", {0x05, 0xEA, 0x23, 0xD5}},
    {"SingleDigit", "7", {0x07}},
    {"Zero", "0 00", {0x00, 0x00}},
    {"ApostropheText", "'records'", {'r', 'e', 'c', 'o', 'r', 'd', 's'}},
    {"DoubleQuoteText", "\"MZ\"", {'M', 'Z'}},
    {"BlanksDroppedInsideQuotes", "'a b'", {'a', 'b'}},
    {"HexRunsStopAtQuotes", "41'AB'42", {0x41, 'A', 'B', 0x42}},
    {"OneQuoteClosesTheOther", "'a\"b", {'a', 0x0B}},
    {"UnclosedQuoteRunsToTheEnd", "'ab c", {'a', 'b', 'c'}},
    {"OtherCharactersSeparate", "1,2-3(4)", {0x01, 0x02, 0x03, 0x04}},
    {"ZeroXIsNoPrefix", "0x41", {0x00, 0x41}},
    {"ThreeDigitsTakeTheLowByte", "123", {0x23}},
    {"EightDigitsStillFit", "12345678", {0x78}},
    {"LeadingZerosDoNotCount", "0000000012", {0x12}},
    // A run beyond 32 bits saturates at FFFFFFFF: its low byte is FF.
    {"NineDigitsSaturate", "123456789", {0xFF}},
    {"TwentyBytesKeepSixteen",
     "1 2 3 4 5 6 7 8 9 A B C D E F 10 11 12 13 14",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"SixteenCharactersEndTheText",
     "'abcdefghijklmnopqrstuvwxyz'",
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'}},
    {"Nothing", "  '' \"\" ", {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, PatternGrammar, ::testing::ValuesIn(kPatterns), zqtest::RowName{});

TEST(PatternGrammarDigits, ExactlyTheTwentyTwoHexDigits) {
    int digits = 0;
    for (unsigned c = 0; c < 256; ++c) digits += isHexDigit(c) ? 1 : 0;
    EXPECT_EQ(digits, 22);
    EXPECT_TRUE(isHexDigit('f'));
    EXPECT_FALSE(isHexDigit('g'));
}

struct WordsRow {
    const char* name;
    uint8_t access;
    const char* words;
};

class AccessWordsRule : public ::testing::TestWithParam<WordsRow> {};

TEST_P(AccessWordsRule, InTheDetailViewsWords) {
    char text[kAccessWordsSize];
    writeAccessWords(GetParam().access, text);
    EXPECT_STREQ(text, GetParam().words);
}

const WordsRow kWords[] = {
    {"ReadWriteData", 0xF3, "Data R/W Up Acc Pres "},
    {"ExpandDownData", 0xF7, "Data R/W Dwn Acc Pres "},
    {"ReadOnlyDataNotAccessed", 0xF0, "Data R/O Up !Acc Pres "},
    {"CodeReadsReadOnly", 0xFB, "Code R/O Acc Pres "},
    {"TheLongestText", 0x16, "Data R/W Dwn !Acc !Pres "},
};

INSTANTIATE_TEST_SUITE_P(Rows, AccessWordsRule, ::testing::ValuesIn(kWords), zqtest::RowName{});

struct RightsRow {
    const char* name;
    uint8_t access;
    uint8_t rights;
};

class AliasRightsRule : public ::testing::TestWithParam<RightsRow> {};

TEST_P(AliasRightsRule, ReadOnlyDataKeepingPresencePrivilegeAndExpandDown) {
    EXPECT_EQ(aliasRights(GetParam().access), GetParam().rights);
}

const RightsRow kRights[] = {
    {"ReadWriteData", 0xF3, 0xF0},
    // Expand-down data stays expand-down, so that offsets below its limit fault through the
    // alias as they do through the segment.
    {"ExpandDownData", 0xF7, 0xF4},
    {"ExpandDownDataPrivilege0", 0x96, 0x94},
    {"ReadableCode", 0xFB, 0xF0},
    // A conforming code segment's bit 2 is not expand-down.
    {"ConformingCode", 0xFE, 0xF0},
    {"NotPresent", 0x73, 0x70},
    // A system descriptor (S clear) keeps no type bit.
    {"SystemDescriptor", 0xE6, 0xE0},
};

INSTANTIATE_TEST_SUITE_P(Rows, AliasRightsRule, ::testing::ValuesIn(kRights), zqtest::RowName{});

}  // namespace
