// Numbers out of the evaluator's answers, search patterns out of typed text, and the call of
// the debugger's evaluator through the information block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/evaluate.h"
#include "tests/support/cases.h"
#include "tests/support/evaluator_fixture.h"
#include "tests/support/target_fixture.h"

namespace {

using zquser::isHexDigit;
using zquser::kBuild16;
using zquser::numberFromResult;
using zquser::parsePattern;

// One answer text and the 32-bit value expected from it. The value 0 stands both for an answer of
// "0" and for a text with no number in it, so a caller of numberFromResult cannot tell an error
// text from a real zero.
struct ResultCase {
    const char* answer;
    uint32_t number;
};

// The rows come from the Answers table below, so a new case needs only a new row.
class NumberFromResult : public ::testing::TestWithParam<ResultCase> {};

// Words are split at blanks alone, and the first one that begins with a decimal digit gives the
// result, read up to its first non-digit. In "Error: bad\t12" the tab leaves 12 inside a word that
// begins with b, so the result is 0, while "Error: bad 12" would give 12.
TEST_P(NumberFromResult, FirstWordThatBeginsWithADigitDecides) {
    EXPECT_EQ(numberFromResult(GetParam().answer), GetParam().number) << GetParam().answer;
}

// ValuesIn copies the rows, so the temporary vector may go away after registration. The two values
// around the limit matter most: 4294967296 is 2^32 and would wrap to 0 if the sum were not held at
// 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(Answers, NumberFromResult,
                         ::testing::ValuesIn(std::vector<ResultCase>{
                             {"", 0},
                             {"     ", 0},
                             {"= 1234 (0x4D2)", 1234},
                             {"ax = 1234", 1234},
                             {"   77", 77},
                             {"0", 0},
                             {"  00042 and 99", 42},
                             {"-5 12", 12},  // a sign makes no number of its word
                             {"-5", 0},
                             {"0x4D2", 0},    // the digits stop at the x
                             {"0x4D2 9", 0},  // the word began with a digit: it decides
                             {"12ab34", 12},
                             {"abc12 34", 34},       // a digit inside a word does not count
                             {"Error: bad\t12", 0},  // a tab is no separator
                             {"Error: bad \t12", 0},
                             {"Error: unknown symbol", 0},
                             {"4294967295", 0xFFFFFFFFu},
                             {"4294967296", 0xFFFFFFFFu},  // saturates at 32 bits
                             {"99999999999999999999999", 0xFFFFFFFFu},
                             {"= 70000 (0x11170)", 70000},
                         }),
                         zqtest::RowName{});

TEST(IsHexDigit, ExactlyTheTwentyTwoDigits) {
    std::string accepted;
    // Going past 0xFF catches a test of the low byte alone: 0x130 would then pass as '0' and add a
    // second '0' to the string. Codes rise, so the accepted characters come in ASCII order:
    // digits, capitals, small letters.
    for (unsigned c = 0; c < 0x400; ++c)
        if (isHexDigit(c)) accepted.push_back(static_cast<char>(c));
    EXPECT_EQ(accepted, "0123456789ABCDEFabcdef");
}

// A typed text and the exact bytes it must give; the length of the vector is also the count
// expected from parsePattern.
struct PatternCase {
    const char* text;
    std::vector<uint8_t> bytes;
};

class ParsePattern : public ::testing::TestWithParam<PatternCase> {};

// The buffer is filled with 0xEE first, so a byte that was counted but not written shows up in the
// comparison. The four spare bytes keep out[count] inside the array even for a full pattern.
TEST_P(ParsePattern, BytesAndStrings) {
    const PatternCase& c = GetParam();
    uint8_t out[zquser::kPatternBytes + 4];
    std::memset(out, 0xEE, sizeof out);
    int count = parsePattern(c.text, out);
    // A negative count must stop the test here, because out + count would then lie before the
    // buffer.
    ASSERT_GE(count, 0) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(out, out + count), c.bytes) << c.text;
    EXPECT_EQ(out[count], 0xEE) << c.text << ": a byte past the count was written";
}

// Hexadecimal runs and quoted characters mix freely, and a quote ends a run as a blank does.
// "123456789" gives 0xFF and not 0x89, because the number saturates before its low byte is taken.
// In "'ab\"cd" the double quote closes the string, so cd is read as one hexadecimal byte.
INSTANTIATE_TEST_SUITE_P(Texts, ParsePattern,
                         ::testing::ValuesIn(std::vector<PatternCase>{
                             {"", {}},
                             {"    ", {}},
                             {"''\"\"", {}},
                             {"05 EA 23 D5", {0x05, 0xEA, 0x23, 0xD5}},
                             {"5 ea 2 d5", {0x05, 0xEA, 0x02, 0xD5}},
                             {"7", {0x07}},
                             {"00", {0x00}},
                             {"0", {0x00}},
                             {"1234", {0x34}},
                             // A run is one unsigned 32-bit number, saturated at FFFFFFFF,
                             // and its low byte counts.
                             {"12345678", {0x78}},
                             {"123456789", {0xFF}},
                             {"123456789AB", {0xFF}},
                             {"FFFFFFFF 100000000", {0xFF, 0xFF}},
                             {"0000000000000012", {0x12}},  // leading zeros add nothing
                             {"'Zandrel'", {'Z', 'a', 'n', 'd', 'r', 'e', 'l'}},
                             {"41'AB'42", {0x41, 'A', 'B', 0x42}},
                             {"'a b'", {'a', 'b'}},          // blanks never count, not even quoted
                             {"'ab\"cd", {'a', 'b', 0xCD}},  // either quote closes
                             {"\"ab'cd", {'a', 'b', 0xCD}},
                             {"'05 EA",
                              {'0', '5', 'E', 'A'}},  // never closed: characters to the end
                             {"FF 'x' 10", {0xFF, 'x', 0x10}},
                             // Other characters outside quotes only separate.
                             {"0x41", {0x00, 0x41}},
                             {"12,34", {0x12, 0x34}},
                             {"-5 (6)", {0x05, 0x06}},
                             {"zz", {}},
                         }),
                         zqtest::RowName{});

// A text that holds more than sixteen bytes, with the first and the sixteenth byte expected from
// it.
struct LongPatternCase {
    const char* text;
    uint8_t first;
    uint8_t last;
};

class ParseLongPattern : public ::testing::TestWithParam<LongPatternCase> {};

// Too long a text is cut, not refused: the count is 16 and the rest is dropped. The limit runs
// across both kinds of input: "1'abcdefghijklmn'22 33" gives 1 byte, then 14 characters, then 0x22
// as the sixteenth, and 33 is left out.
TEST_P(ParseLongPattern, StopsAtTheSixteenthByte) {
    const LongPatternCase& c = GetParam();
    uint8_t out[zquser::kPatternBytes + 4];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(parsePattern(c.text, out), 16) << c.text;
    EXPECT_EQ(out[0], c.first) << c.text;
    EXPECT_EQ(out[15], c.last) << c.text;
    EXPECT_EQ(out[16], 0xEE) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseLongPattern,
                         ::testing::ValuesIn(std::vector<LongPatternCase>{
                             {"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13", 0x00,
                              0x0F},
                             {"'abcdefghijklmnopqrstuvwxyz'", 'a', 'p'},
                             {"'abcdefghijklmnopqrstuvwxyz", 'a', 'p'},  // unclosed
                             {"1'abcdefghijklmn'22 33", 0x01, 0x22},
                         }),
                         zqtest::RowName{});

// Bases are constructed in the order listed, so the target part exists before the evaluator part.
// Both are protected, which still lets the test bodies use their members, since TEST_F derives
// from this class.
class EvaluateTest : public ::testing::Test,
                     protected zqtest::TargetFixture,
                     protected zqtest::EvaluatorFixture {};

// The answer repeats the expression it was given, so the final text proves both directions of the
// exchange. In that text "=" begins with no digit, so 4660 is the number taken.
TEST_F(EvaluateTest, TheEvaluatorReadsTheExpressionAndItsAnswerComesBack) {
    install([](const std::string& e) { return "= 4660 (0x1234) for " + e; });
    char result[zquser::kResultTextSize] = "";
    zquser::evaluate("ax+1", result);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].expression, "ax+1");
    EXPECT_STREQ(result, "= 4660 (0x1234) for ax+1");
    EXPECT_EQ(numberFromResult(result), 4660u);
    // The stack the texts were lent on is given back.
    EXPECT_EQ(zqm::machine().processor().esp, 0xFFF0u);
    EXPECT_EQ(zqm::machine().processor().ss.selector, kStack);
}

TEST_F(EvaluateTest, SixteenBitBuildRunsTheEvaluatorOnTheDebuggersDataSegment) {
    install([](const std::string&) { return "= 1 (0x1)"; });
    // A known selector in DS before the call lets the checks below see both the change during it
    // and the return afterwards.
    zqm::loadSegment(zqm::SegmentRegister::ds, kOwnData);
    char result[zquser::kResultTextSize] = "";
    zquser::evaluate("1", result);
    ASSERT_EQ(calls.size(), 1u);
    // Outside a template both branches are still compiled, so each must stay valid in either
    // build.
    if constexpr (kBuild16) {
        EXPECT_EQ(calls[0].ds, kStack);
        // Far pointers into the debugger's stack segment.
        EXPECT_EQ(zqm::farSelector(calls[0].resultPointer), kStack);
    } else {
        EXPECT_EQ(calls[0].ds, kOwnData) << "a flat build has no data segment to change";
        // Only the upper 16 bits are compared, so the buffer may lie anywhere in the 64 KiB block
        // where the stack begins.
        EXPECT_EQ(calls[0].resultPointer >> 16, kStackBase >> 16);
    }
    EXPECT_EQ(zqm::machine().processor().ds.selector, kOwnData)
        << "the plug-in's own data segment is back";
    // A byte of the debuggee's, which the plug-in's flat data segment reaches (the debugger's
    // own data lies in the platform's address space, out of its reach).
    zqm::machine().memory().commit(0x00120000, 1);
    // The value read is not compared. The returned flag is what counts, and it must be false.
    uint8_t byte = 0;
    EXPECT_FALSE(zqm::readSegmentByte(zqm::SegmentRegister::ds, 0x00120000, byte))
        << "DS is usable again after the call";
}

// Two states are tried in turn: before any install, then after the evaluator has been removed
// again. The buffer is not written in either, so a caller must set it to the empty text first,
// which then reads as the number 0.
TEST_F(EvaluateTest, WithoutAnEvaluatorTheBufferIsLeftAsItWas) {
    char result[zquser::kResultTextSize] = "";
    zquser::evaluate("1", result);  // no information block yet
    EXPECT_STREQ(result, "");
    install([](const std::string&) { return "= 1 (0x1)"; });
    removeEvaluator();
    zquser::evaluate("1", result);
    EXPECT_TRUE(calls.empty());
    EXPECT_STREQ(result, "");
    EXPECT_EQ(numberFromResult(result), 0u);
}

// Of the 120 characters 99 arrive, with the terminator at index 99. The array has one element more
// than evaluate is told of, and its non-zero mark would show a terminator written one place too
// far.
TEST_F(EvaluateTest, AnAnswerThatFillsTheBufferStillEndsInsideIt) {
    install([](const std::string&) { return std::string(120, '7'); });
    char result[zquser::kResultTextSize + 1];
    std::memset(result, 0, sizeof result);
    result[zquser::kResultTextSize] = 'X';  // beyond the buffer: must stay
    zquser::evaluate("x", result);
    EXPECT_EQ(std::strlen(result), 99u);
    EXPECT_EQ(result[zquser::kResultTextSize], 'X');
}

// Here the evaluator does run, as the one recorded call shows, but gives no answer. The caller
// sees the same empty text as when there is no evaluator.
TEST_F(EvaluateTest, AnEvaluatorThatWritesNothingLeavesTheEmptyText) {
    install([](const std::string&) { return std::nullopt; });
    char result[zquser::kResultTextSize] = "";
    zquser::evaluate("bad", result);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(result, "");
}

}  // namespace
