// The gdb packets as text: framing, checksums, escapes and run lengths, without a socket.
#include "host/live/gdbpacket.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/cases.h"

namespace zqhost {
namespace {

using namespace std::string_literals;

struct SumRow {
    std::string data;
    uint8_t sum;
};

class GdbPacketChecksumSum : public ::testing::TestWithParam<SumRow> {};

TEST_P(GdbPacketChecksumSum, SumsTheBytesModulo256) {
    const SumRow& c = GetParam();
    EXPECT_EQ(packetChecksum(c.data), c.sum) << c.data;
}

const SumRow kSums[] = {
    {"", 0x00},
    {"g", 0x67},
    {"OK", 0x9a},
    {"\xff\x02"s, 0x01},            // bytes above 0x7f count as unsigned
    {std::string(256, '\x01'), 0},  // wraps
    {"}\x03"s, 0x80},               // escapes are summed as sent
};

INSTANTIATE_TEST_SUITE_P(Rows, GdbPacketChecksumSum, ::testing::ValuesIn(kSums), zqtest::RowName{});

struct DigitsRow {
    const char* data;
    char high, low;
    bool matches;
};

class GdbPacketChecksumDigits : public ::testing::TestWithParam<DigitsRow> {};

TEST_P(GdbPacketChecksumDigits, DigitsOfEitherCaseMatchAndNothingElseDoes) {
    const DigitsRow& c = GetParam();
    EXPECT_EQ(checksumMatches(c.data, c.high, c.low), c.matches)
        << c.data << " #" << c.high << c.low;
}

const DigitsRow kDigits[] = {
    {"OK", '9', 'a', true},  {"OK", '9', 'A', true},  {"OK", '9', 'b', false},
    {"OK", 'a', '9', false}, {"OK", '9', 'g', false}, {"OK", '#', 'a', false},
    {"", '0', '0', true},    {"", '0', ' ', false},   {"g", '6', '7', true},
};

INSTANTIATE_TEST_SUITE_P(Rows, GdbPacketChecksumDigits, ::testing::ValuesIn(kDigits),
                         zqtest::RowName{});

struct FrameRow {
    const char* name;
    std::string bytes;
    bool complete;
    size_t skipped;
    size_t consumed;  // complete ones only
    std::string data;
    bool checksumOk;
};

class GdbPacketFraming : public ::testing::TestWithParam<FrameRow> {};

TEST_P(GdbPacketFraming, FindsThePacketPassingOverWhatComesBefore) {
    const FrameRow& c = GetParam();
    PacketFrame frame = findPacket(c.bytes);
    EXPECT_EQ(frame.complete, c.complete);
    EXPECT_EQ(frame.skipped, c.skipped);
    if (!c.complete) return;
    EXPECT_EQ(frame.consumed, c.consumed);
    EXPECT_EQ(std::string(frame.data), c.data);
    EXPECT_EQ(frame.checksumOk, c.checksumOk);
}

const FrameRow kFrames[] = {
    {"Plain", "$OK#9a", true, 0, 6, "OK", true},
    {"UpperCaseChecksum", "$OK#9A", true, 0, 6, "OK", true},
    {"Empty", "$#00", true, 0, 4, "", true},
    {"AcknowledgementFirst", "+$OK#9a", true, 1, 7, "OK", true},
    {"StrayBytesAndAcksFirst", "+-xy\x03$OK#9a", true, 5, 11, "OK", true},
    {"OnlyTheFirstOfTwo", "$OK#9a$g#67", true, 0, 6, "OK", true},
    {"BytesAfterItStay", "$OK#9a+", true, 0, 6, "OK", true},
    {"BegunAgain", "$ab$OK#9a", true, 3, 9, "OK", true},
    {"BegunAgainTwice", "$$x$OK#9a", true, 3, 9, "OK", true},
    {"BadChecksum", "$OK#00", true, 0, 6, "OK", false},
    {"ChecksumNotHex", "$OK#9g", true, 0, 6, "OK", false},
    // A run length of 6 would put a `#` into the data: the packet ends there, and the
    // checksum taken from the characters after it fails.
    {"RunLengthOfSix", "$a*##8b", true, 0, 6, "a*", false},
    // One of 7 would put a `$` there: the packet begins again at it.
    {"RunLengthOfSeven", "$a*$OK#9a", true, 3, 9, "OK", true},
    // A `$` in the checksum's place does not begin a packet.
    {"DollarAsChecksum", "$OK#$9a", true, 0, 6, "OK", false},
    {"BinaryData", "$\x01\xfe}\x03#"s + "7f", true, 0, 8, "\x01\xfe}\x03"s, true},
    {"Nothing", "", false, 0, 0, "", false},
    {"AcknowledgementsOnly", "+++", false, 3, 0, "", false},
    {"NoEnd", "$OK", false, 0, 0, "", false},
    {"OneChecksumDigit", "$OK#9", false, 0, 0, "", false},
    {"NoChecksum", "$OK#", false, 0, 0, "", false},
    {"StrayBytesThenNoEnd", "++$O", false, 2, 0, "", false},
    {"BegunAgainNoEnd", "$ab$O", false, 3, 0, "", false},
};

INSTANTIATE_TEST_SUITE_P(Rows, GdbPacketFraming, ::testing::ValuesIn(kFrames), zqtest::RowName{});

struct DecodeRow {
    const char* name;
    std::string data;
    std::optional<std::string> decoded;
};

class GdbPacketDecoding : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(GdbPacketDecoding, ExpandsEscapesAndRunLengths) {
    const DecodeRow& c = GetParam();
    EXPECT_EQ(decodePacketData(c.data), c.decoded);
}

const DecodeRow kDecodes[] = {
    {"Plain", "T05thread:01;", "T05thread:01;"},
    {"Empty", "", ""},
    {"EscapedHash", "a}\x03z"s, "a#z"},
    {"EscapedDollar", "}\x04"s, "$"},
    {"EscapedBrace", "}]", "}"},
    {"EscapedStar", "}\x0a"s, "*"},
    {"EscapedByteAbove0x7f", "}\xdd"s, "\xfd"s},
    {"TwoEscapesInARow", "}]}\x03"s, "}#"},
    {"RunOf3More", "0* ", "0000"},
    {"RunOf0More", "0*\x1d"s, "0"},
    {"RunOf4MoreThenMoreData", "0*!12", "0000012"},
    {"LongestPrintableRun", "x*~", std::string(98, 'x')},
    {"CountByteAbove0x7f", "x*\xff"s, std::string(227, 'x')},
    {"RunAfterARun", "a* * ", std::string(7, 'a')},
    {"RunWhoseCountIsStar", "a**", std::string(14, 'a')},
    {"RunOfAnEscapedHash", "}\x03*!"s, "#####"},
    {"RunOfAnEscapedStar", "}\x0a*!"s, "*****"},
    // The count character is not an escape.
    {"RunWhoseCountIsBrace", "a*}", std::string(97, 'a')},
    // Counts 6 and 7 would need `#` and `$`, which cannot stand in a packet's data; given
    // them anyway, the decoder expands them like any other.
    {"CountOfHash", "a*#", std::string(7, 'a')},
    {"CountOfDollar", "a*$", std::string(8, 'a')},
    // Kept as they are: nothing to escape, nothing to repeat.
    {"EscapeAtTheEnd", "ab}", "ab}"},
    {"LoneEscape", "}", "}"},
    {"RunAtTheEnd", "ab*", "ab*"},
    {"RunWithNothingBeforeIt", "* x", "* x"},
    {"LoneRun", "*", "*"},
    // Counts below 29 would be negative.
    {"CountOneBelowZero", "a*\x1c"s, std::nullopt},
    {"CountOfNUL", "a*\x00"s, std::nullopt},
    {"NegativeCountAfterGoodData", "abc*  d*\x01"s, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Rows, GdbPacketDecoding, ::testing::ValuesIn(kDecodes), zqtest::RowName{});

// The cap on a packet's expanded length, counted as the decoder expands: escapes are one byte,
// a run is its count, and a `*` or `}` kept as itself is one.
struct LimitRow {
    const char* name;
    std::string data;
    size_t limit;
    bool past;
};

class GdbPacketLimit : public ::testing::TestWithParam<LimitRow> {};

TEST_P(GdbPacketLimit, DataExpandingPastTheLimitIsRefused) {
    const LimitRow& c = GetParam();
    EXPECT_EQ(packetExpandsPast(c.data, c.limit), c.past);
    auto decoded = decodePacketData(c.data, c.limit);
    EXPECT_EQ(decoded.has_value(), !c.past);
    if (decoded) {
        EXPECT_LE(decoded->size(), c.limit);
    }
}

const LimitRow kLimits[] = {
    {"PlainAtTheLimit", "abcd", 4, false},
    {"PlainOneOver", "abcde", 4, true},
    {"EscapesCountOnce", "}]}]}]}]", 4, false},
    {"RunAtTheLimit", "x*~", 98, false},
    {"RunOneOver", "x*~", 97, true},
    {"RunsAddUp", "x*~y*~", 195, true},
    {"KeptStarAndBraceCountOnce", "* ab}", 5, false},
    {"EmptyUnderAnyLimit", "", 0, false},
    // A short packet that expands to far beyond the cap a stub is held to.
    {"ManyRunsPastTheCap",
     [] {
         std::string d;
         for (size_t i = 0; i * 98 <= kMaxPacketBytes; ++i) d += "0*~";
         return d;
     }(),
     kMaxPacketBytes, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, GdbPacketLimit, ::testing::ValuesIn(kLimits), zqtest::RowName{});

}  // namespace
}  // namespace zqhost
