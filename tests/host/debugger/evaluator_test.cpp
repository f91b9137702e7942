#include "host/debugger/evaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/symbolname.h"

namespace {

zqhost::Registers registers() {
    zqhost::Registers r;
    r.eax = 0x12345678;
    r.ebx = 0xFF;
    r.cs = 0x87;
    r.eip = 0x10042;
    return r;
}

TEST(EvaluatorTest, ValuesAndOperators) {
    auto regs = registers();
    std::map<std::string, uint32_t> symbols{{"_counter", 0x1234}};
    zqhost::EvalContext context{&regs, &symbols};
    struct Case {
        const char* expression;
        uint32_t value;
    };
    const Case cases[] = {
        {"10", 0x10},     {"0x10", 0x10},   {"10h", 0x10},
        {"0n10", 10},     {"ffff", 0xFFFF}, {"eax", 0x12345678},
        {"AX", 0x5678},   {"ah", 0x56},     {"al", 0x78},
        {"cs", 0x87},     {"ip", 0x0042},   {"_COUNTER", 0x1234},
        {"1+2*3", 7},     {"(1+2)*3", 9},   {"-1", 0xFFFFFFFF},
        {"cs + 8", 0x8F}, {"100/10", 0x10}, {" eip - 42 ", 0x10000},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(zqhost::evaluate(c.expression, context, error), c.value) << c.expression << error;
    }
}

TEST(EvaluatorTest, ErrorsCarryNoWordStartingWithADigit) {
    auto regs = registers();
    zqhost::EvalContext context{&regs, nullptr};
    for (const char* bad : {"", "nosuch", "1+", "(1", "1/0", "12zz", "100000000", "1 2"}) {
        std::string answer = zqhost::evaluatorAnswer(bad, context);
        EXPECT_EQ(answer.rfind("Error: ", 0), 0u) << bad;
        // The plug-in takes the first blank-separated word that starts with a digit as the
        // value; an error must hold none.
        bool digitWord = false;
        bool wordStart = true;
        for (char c : answer) {
            if (wordStart && c >= '0' && c <= '9') digitWord = true;
            wordStart = c == ' ';
        }
        EXPECT_FALSE(digitWord) << answer;
    }
    EXPECT_EQ(zqhost::evaluatorAnswer("eax", context), "= 305419896 (0x12345678)");
}

// The symbol-name rule refuses exactly the names the evaluator would take for registers.
TEST(EvaluatorTest, TheSymbolRulesRegisterNamesAreTheOnesItReads) {
    zqhost::Registers regs;
    uint32_t next = 0x11111111;
    for (const auto& w : zqhost::kWideRegisters) regs.*w.field = next += 0x01010101;
    for (const auto& s : zqhost::kSegmentRegisters) regs.*s.field = static_cast<uint16_t>(next++);
    zqhost::EvalContext withRegisters{&regs, nullptr};
    zqhost::EvalContext without{nullptr, nullptr};
    std::vector<std::string> names = {"eflags", "flags"};
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) {
            names.push_back(std::string{a, b});
            for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string{a, b, c});
        }
    for (const auto& name : names) {
        std::string error;
        auto read = zqhost::evaluate(name, withRegisters, error);
        auto plain = zqhost::evaluate(name, without, error);
        // A register reads differently with registers than without (as a number or not at all).
        bool asRegister = read.has_value() && read != plain;
        EXPECT_EQ(asRegister, zqhost::isRegisterName(name)) << name;
    }
    for (const auto& w : zqhost::kWideRegisters) {
        std::string error;
        EXPECT_EQ(zqhost::evaluate(w.name, withRegisters, error), regs.*w.field) << w.name;
        EXPECT_EQ(zqhost::evaluate(w.name + 1, withRegisters, error), regs.*w.field & 0xFFFF);
    }
    for (const auto& s : zqhost::kSegmentRegisters) {
        std::string error;
        EXPECT_EQ(zqhost::evaluate(s.name, withRegisters, error), regs.*s.field) << s.name;
    }
}

}  // namespace
