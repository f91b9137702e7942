/*
 * Checks how a word is sorted into register name, number or usable symbol name, because the
 * evaluator would read a word of the first two kinds as that and never reach a symbol so named.
 * One table pairs symbol names with the exact problem text expected, another pairs number words
 * with their digits and base, and a sweep over short words counts the register names, so that an
 * extra one is noticed as well as a missing one.
 */
#include "host/common/symbolname.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/cases.h"

namespace {

constexpr const char* kNotOneWord =
    "the evaluator reads a name only from letters, digits, _, $, @ and ?";

struct ProblemRow {
    const char* name;
    const char* symbol;
    const char* problem;  // empty: usable
};

class SymbolNames : public ::testing::TestWithParam<ProblemRow> {};

TEST_P(SymbolNames, MustReadAsThemselvesInTheEvaluator) {
    EXPECT_EQ(zqhost::symbolNameProblem(GetParam().symbol), GetParam().problem)
        << GetParam().symbol;
}

const ProblemRow kProblems[] = {
    {"Underscore", "_counter", ""},
    {"Dollar", "main$1", ""},
    {"AtAndQuestionMark", "x@y?", ""},
    {"LongerThanARegister", "eaxx", ""},
    {"SuffixWithoutALeadingDigit", "fh", ""},  // a name, not 0xF with a suffix
    {"DecimalPrefixWithALetter", "0ng", ""},
    {"Empty", "", "it is empty"},
    {"Minus", "a-b", kNotOneWord},
    {"Blank", "my name", kNotOneWord},
    {"UpperCaseRegister", "EAX", "it is a register name"},
    {"InstructionPointer", "ip", "it is a register name"},
    {"Flags", "flags", "it is a register name"},
    {"ByteRegister", "dh", "it is a register name"},
    {"MixedCaseSegment", "Ss", "it is a register name"},
    {"HexDigits", "ff", "it reads as a hexadecimal number"},
    {"HexSuffix", "1Fh", "it reads as a hexadecimal number"},
    {"HexPrefix", "0x1f", "it reads as a hexadecimal number"},
    {"DecimalPrefix", "0n12", "it reads as a decimal number"},
};

INSTANTIATE_TEST_SUITE_P(Names, SymbolNames, ::testing::ValuesIn(kProblems), zqtest::RowName{});

// The sweep takes in the words of one to three lower-case letters, 26 + 676 + 17576 of them; flags
// and eflags are longer and are therefore checked by name. The bool results add up as 0 or 1.
TEST(SymbolNameTest, RegisterNamesAreTheWideOnesTheirLowWordsByteHalvesAndSegments) {
    int registers = 0;
    for (char a = 'a'; a <= 'z'; ++a) {
        std::string one(1, a);
        EXPECT_FALSE(zqhost::isRegisterName(one)) << one;
        for (char b = 'a'; b <= 'z'; ++b) {
            std::string two = one + b;
            registers += zqhost::isRegisterName(two);
            for (char c = 'a'; c <= 'z'; ++c) registers += zqhost::isRegisterName(two + c);
        }
    }
    // ax bx cx dx si di bp sp ip, al ... dh, cs ds es fs gs ss; eax ... eip.
    EXPECT_EQ(registers, 9 + 8 + 6 + 9);
    for (const char* name : {"eflags", "flags", "esp", "sp", "bh", "gs"})
        EXPECT_TRUE(zqhost::isRegisterName(name)) << name;
    // Byte halves exist for a to d only, so eh is none. EAX fails here but is a register name in
    // kProblems, so case is folded outside this lookup.
    for (const char* name : {"eflag", "lags", "eh", "el", "efs", "EAX"})
        EXPECT_FALSE(zqhost::isRegisterName(name)) << name;  // lower case only, as read
}

struct NumberRow {
    const char* name;
    const char* word;
    bool number;
    const char* digits;
    unsigned base;
};

class NumberWords : public ::testing::TestWithParam<NumberRow> {};

// Digits and base are compared for number words only, so a refused row's empty digits and its base
// say nothing.
TEST_P(NumberWords, GiveTheirDigitsAndBase) {
    const NumberRow& c = GetParam();
    std::string digits;
    unsigned base = 0;
    ASSERT_EQ(zqhost::numberDigits(c.word, digits, base), c.number) << c.word;
    if (c.number) {
        EXPECT_EQ(digits, c.digits) << c.word;
        EXPECT_EQ(base, c.base) << c.word;
    }
}

const NumberRow kNumbers[] = {
    {"Hex", "1f", true, "1f", 16},
    {"HexPrefix", "0x1f", true, "1f", 16},
    {"HexSuffix", "1fh", true, "1f", 16},
    {"Decimal", "0n31", true, "31", 10},
    {"DecimalWithAHexDigit", "0n3a", false, "", 10},
    {"PrefixAlone", "0x", false, "", 16},
    {"SuffixAlone", "h", false, "", 16},
    {"SuffixWithoutALeadingDigit", "fh", false, "", 16},
    {"PrefixWithANonDigit", "0xg", false, "", 16},
};

INSTANTIATE_TEST_SUITE_P(Words, NumberWords, ::testing::ValuesIn(kNumbers), zqtest::RowName{});

}  // namespace
