#include "host/common/symbolname.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SymbolNameTest, ANameMustReadAsItselfInTheEvaluator) {
    struct Case {
        const char* name;
        const char* problem;  // empty: usable
    };
    const Case cases[] = {
        {"_counter", ""},
        {"main$1", ""},
        {"x@y?", ""},
        {"eaxx", ""},
        {"fh", ""},  // no leading digit: a name, not 0xF with a suffix
        {"0ng", ""},
        {"", "it is empty"},
        {"a-b", "the evaluator reads a name only from letters, digits, _, $, @ and ?"},
        {"my name", "the evaluator reads a name only from letters, digits, _, $, @ and ?"},
        {"EAX", "it is a register name"},
        {"ip", "it is a register name"},
        {"flags", "it is a register name"},
        {"dh", "it is a register name"},
        {"Ss", "it is a register name"},
        {"ff", "it reads as a hexadecimal number"},
        {"1Fh", "it reads as a hexadecimal number"},
        {"0x1f", "it reads as a hexadecimal number"},
        {"0n12", "it reads as a decimal number"},
    };
    for (const auto& c : cases) EXPECT_EQ(zqhost::symbolNameProblem(c.name), c.problem) << c.name;
}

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
    for (const char* name : {"eflag", "lags", "eh", "el", "efs", "EAX"})
        EXPECT_FALSE(zqhost::isRegisterName(name)) << name;  // lower case only, as read
}

TEST(SymbolNameTest, NumberWordsGiveTheirDigitsAndBase) {
    struct Case {
        const char* word;
        bool number;
        const char* digits;
        unsigned base;
    };
    const Case cases[] = {
        {"1f", true, "1f", 16},   {"0x1f", true, "1f", 16}, {"1fh", true, "1f", 16},
        {"0n31", true, "31", 10}, {"0n3a", false, "", 10},  {"0x", false, "", 16},
        {"h", false, "", 16},     {"fh", false, "", 16},    {"0xg", false, "", 16},
    };
    for (const auto& c : cases) {
        std::string digits;
        unsigned base = 0;
        ASSERT_EQ(zqhost::numberDigits(c.word, digits, base), c.number) << c.word;
        if (c.number) {
            EXPECT_EQ(digits, c.digits) << c.word;
            EXPECT_EQ(base, c.base) << c.word;
        }
    }
}

}  // namespace
