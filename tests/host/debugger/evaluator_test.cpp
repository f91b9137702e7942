/*
 * Feeds expression texts to the evaluator and compares the 32-bit value, the refusal message or
 * the finished answer string with tables of expected results. Each test builds a context from a
 * register block and, where names matter, a symbol table; either pointer may be null. The
 * parameterized suites take one table row per test, so a new case is a new row. The last test
 * instead sweeps generated names, holding the evaluator and the symbol-name rule to the same set
 * of registers.
 */
#include "host/debugger/evaluator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/common/symbolname.h"
#include "tests/support/cases.h"
#include "tests/support/symbol_table.h"

namespace {

// The values make partial reads distinguishable: from eax 0x12345678, ax is 0x5678, ah 0x56 and al
// 0x78. The eip value needs more than 16 bits, so ip must drop the upper part to give 0x0042.
zqhost::Registers registers() {
    zqhost::Registers r;
    r.eax = 0x12345678;
    r.ebx = 0xFF;
    r.cs = 0x87;
    r.eip = 0x10042;
    return r;
}

struct ValueRow {
    const char* name;
    const char* expression;
    uint32_t value;
};

class EvaluatorValues : public ::testing::TestWithParam<ValueRow> {};

// The result is an optional, so a refused expression fails the comparison too, and the error text
// is printed with it.
TEST_P(EvaluatorValues, ValuesAndOperators) {
    auto regs = registers();
    zqhost::SymbolTable symbols = zqtest::symbolTable({{"_counter", 0x1234}});
    zqhost::EvalContext context{&regs, &symbols};
    const ValueRow& c = GetParam();
    std::string error;
    EXPECT_EQ(zqhost::evaluate(c.expression, context, error), c.value) << c.expression << error;
}

// Bare digits are hexadecimal, in operands as well: "100/10" is 0x100 / 0x10 = 0x10, and " eip -
// 42 " is 0x10042 - 0x42 = 0x10000. Only the 0n prefix makes a number decimal.
const ValueRow kValues[] = {
    {"HexByDefault", "10", 0x10},
    {"HexPrefix", "0x10", 0x10},
    {"HexSuffix", "10h", 0x10},
    {"DecimalPrefix", "0n10", 10},
    {"HexLetters", "ffff", 0xFFFF},
    {"WideRegister", "eax", 0x12345678},
    {"WordRegisterInUpperCase", "AX", 0x5678},
    {"HighByte", "ah", 0x56},
    {"LowByte", "al", 0x78},
    {"SegmentRegister", "cs", 0x87},
    {"InstructionPointersLowWord", "ip", 0x0042},
    {"SymbolInAnyCase", "_COUNTER", 0x1234},
    {"Precedence", "1+2*3", 7},
    {"Parentheses", "(1+2)*3", 9},
    {"NegationWraps", "-1", 0xFFFFFFFF},
    {"RegisterPlusNumber", "cs + 8", 0x8F},
    {"Division", "100/10", 0x10},
    {"BlanksAround", " eip - 42 ", 0x10000},
};

INSTANTIATE_TEST_SUITE_P(Expressions, EvaluatorValues, ::testing::ValuesIn(kValues),
                         zqtest::RowName{});

struct BadRow {
    const char* name;
    const char* expression;
};

class EvaluatorErrors : public ::testing::TestWithParam<BadRow> {};

TEST_P(EvaluatorErrors, CarryNoWordStartingWithADigit) {
    auto regs = registers();
    zqhost::EvalContext context{&regs, nullptr};
    const char* bad = GetParam().expression;
    std::string answer = zqhost::evaluatorAnswer(bad, context);
    // A search backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(answer.rfind("Error: ", 0), 0u) << bad;
    // The plug-in takes the first blank-separated word that starts with a digit as the
    // value; an error must hold none.
    bool digitWord = false;
    // True at first so that the answer's first character counts as a word start. Only a blank
    // begins another word, so a digit behind a quote or parenthesis is allowed.
    bool wordStart = true;
    for (char c : answer) {
        if (wordStart && c >= '0' && c <= '9') digitWord = true;
        wordStart = c == ' ';
    }
    EXPECT_FALSE(digitWord) << answer;
}

// "100000000" is hexadecimal, 2^32, one more than the largest 32-bit value. "1 2" is refused
// although its first number is a complete expression.
const BadRow kBad[] = {
    {"Empty", ""},
    {"UnknownName", "nosuch"},
    {"MissingOperand", "1+"},
    {"UnclosedParenthesis", "(1"},
    {"DivisionByZero", "1/0"},
    {"DigitsRunIntoLetters", "12zz"},
    {"AboveThirtyTwoBits", "100000000"},
    {"TwoNumbers", "1 2"},
};

INSTANTIATE_TEST_SUITE_P(Expressions, EvaluatorErrors, ::testing::ValuesIn(kBad),
                         zqtest::RowName{});

// A symbol file's names are whatever its program called them: `add` and `face` read as the
// numbers they spell, registers as registers, and a name in single quotes is always the
// symbol's, whatever it holds.
struct NamedRow {
    const char* name;
    const char* expression;
    std::optional<uint32_t> value;  // nullopt: refused, with `error`
    // The default lets rows that expect a value leave the message out; it is compared only when
    // value is nullopt.
    const char* error = "";
};

class EvaluatorSymbolNames : public ::testing::TestWithParam<NamedRow> {};

TEST_P(EvaluatorSymbolNames, ReadNumbersAndRegistersFirstAndQuotedNamesAsSymbols) {
    auto regs = registers();
    // The symbol values lie far from what the same words give as numbers or registers, so the
    // result shows which reading won: add is 0xADD bare and 0xC1000000 quoted.
    zqhost::SymbolTable symbols = zqtest::symbolTable({{"add", 0xC1000000},
                                                       {"face", 0xC1000100},
                                                       {"eax", 0xC1000200},
                                                       {"start.flat", 0x10002F},
                                                       {"do_idle", 0xC1000300},
                                                       {"1stcall", 0xC1000400}});
    zqhost::EvalContext context{&regs, &symbols};
    const NamedRow& row = GetParam();
    std::string error;
    EXPECT_EQ(zqhost::evaluate(row.expression, context, error), row.value) << row.expression;
    if (!row.value) {
        EXPECT_EQ(error, row.error);
    }
}

// Quoted names are matched without regard to case: 'FACE'+0x10 is 0xC1000100 + 0x10. The advice to
// use quotes comes only when such a symbol exists, hence start.flat and stop.flat get different
// messages.
const NamedRow kNamedRows[] = {
    {"AHexadecimalWordIsTheNumber", "add", 0xADD},
    {"InAnyCase", "FACE", 0xFACE},
    {"QuotedItIsTheSymbol", "'add'", 0xC1000000},
    {"QuotedInAnotherCase", "'FACE'+0x10", 0xC1000110},
    {"ARegisterNameIsTheRegister", "eax", 0x12345678},
    {"QuotedTheRegistersNamesake", "'eax'", 0xC1000200},
    {"APlainName", "do_idle+0x10", 0xC1000310},
    {"ANameTheEvaluatorCannotReadBare", "'start.flat'", 0x10002F},
    {"ANameThatBeginsWithADigit", "'1stcall'", 0xC1000400},
    {"AQuotedNameNobodyHas", "'nosuch'", std::nullopt, "no symbol is named 'nosuch'"},
    {"AQuoteNotClosed", "'add+1", std::nullopt, "a quoted name is not closed with '"},
    {"AnEmptyQuotedName", "''", std::nullopt, "a quoted name is empty"},
    {"ABareNameWithADot", "start.flat", std::nullopt,
     "write the name in single quotes: 'start.flat'"},
    {"ABareUnknownNameWithADot", "stop.flat", std::nullopt, "unknown name in the expression"},
};

INSTANTIATE_TEST_SUITE_P(Rows, EvaluatorSymbolNames, ::testing::ValuesIn(kNamedRows),
                         zqtest::RowName{});

TEST(EvaluatorTest, AnAnswerGivesTheValueInDecimalAndHex) {
    auto regs = registers();
    zqhost::EvalContext context{&regs, nullptr};
    // The decimal form must come first: it is the first word starting with a digit, while the
    // hexadecimal one starts with a parenthesis.
    EXPECT_EQ(zqhost::evaluatorAnswer("eax", context), "= 305419896 (0x12345678)");
}

// The symbol-name rule refuses exactly the names the evaluator would take for registers.
TEST(EvaluatorTest, TheSymbolRulesRegisterNamesAreTheOnesItReads) {
    zqhost::Registers regs;
    uint32_t next = 0x11111111;
    // The addition happens before the store, so the first register gets 0x12121212. Each register
    // needs its own nonzero value, or a name read as the wrong register could pass.
    for (const auto& w : zqhost::kWideRegisters) regs.*w.field = next += 0x01010101;
    for (const auto& s : zqhost::kSegmentRegisters) regs.*s.field = static_cast<uint16_t>(next++);
    zqhost::EvalContext withRegisters{&regs, nullptr};
    // With neither registers nor symbols a name can only be a number or an error, which is the
    // baseline for the comparison below.
    zqhost::EvalContext without{nullptr, nullptr};
    // These two are longer than the two- and three-letter names generated below, so they are added
    // by hand.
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
        // Equality checks both directions: a register the rule misses fails, and so does a name it
        // refuses needlessly.
        EXPECT_EQ(asRegister, zqhost::isRegisterName(name)) << name;
    }
    // The sweep shows only that a name is read as some register; these loops check that it is the
    // right one.
    for (const auto& w : zqhost::kWideRegisters) {
        std::string error;
        EXPECT_EQ(zqhost::evaluate(w.name, withRegisters, error), regs.*w.field) << w.name;
        // Skipping the first letter turns eax into ax, which must give the low 16 bits.
        EXPECT_EQ(zqhost::evaluate(w.name + 1, withRegisters, error), regs.*w.field & 0xFFFF);
    }
    for (const auto& s : zqhost::kSegmentRegisters) {
        std::string error;
        EXPECT_EQ(zqhost::evaluate(s.name, withRegisters, error), regs.*s.field) << s.name;
    }
}

}  // namespace
