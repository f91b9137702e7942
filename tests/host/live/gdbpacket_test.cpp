// The gdb packets as text: framing, checksums, escapes and run lengths, without a socket.
#include "host/live/gdbpacket.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/live/gdbclient.h"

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

// Worked sums: "OK" is 0x4f + 0x4b = 0x9a. The 0xff row reaches 0x101 and keeps 0x01; with signed
// characters in a wider total, 0xff would count as -1. The escape row adds `}` itself, 0x7d + 0x03
// = 0x80, not the `#` it stands for.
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
    // The two characters after the `#`, in the order they are sent: the high digit first.
    char high, low;
    bool matches;
};

class GdbPacketChecksumDigits : public ::testing::TestWithParam<DigitsRow> {};

TEST_P(GdbPacketChecksumDigits, DigitsOfEitherCaseMatchAndNothingElseDoes) {
    const DigitsRow& c = GetParam();
    EXPECT_EQ(checksumMatches(c.data, c.high, c.low), c.matches)
        << c.data << " #" << c.high << c.low;
}

// "OK" sums to 0x9a, so the same digits swapped fail. The empty data sums to 0, which shows that a
// character that is no hex digit is refused rather than read as zero: `0` followed by a space does
// not match.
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
    // Bytes ahead of the packet's own `$`. For an incomplete row it is what can be dropped
    // already: 3 for "+++", but 0 for "$OK", whose beginning is still needed when more arrives.
    size_t skipped;
    // Counted from the start of the input, skipped bytes included, through the second checksum
    // digit: "+$OK#9a" skips 1 and consumes 7.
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
    // Without a whole packet only the skipped count is held to a value; the other fields are left
    // unchecked.
    if (!c.complete) return;
    EXPECT_EQ(frame.consumed, c.consumed);
    EXPECT_EQ(std::string(frame.data), c.data);
    EXPECT_EQ(frame.checksumOk, c.checksumOk);
}

// In "StrayBytesAndAcksFirst" five bytes come before the `$` and the packet takes six, so 11 are
// consumed. A bad checksum still gives a complete frame with its data and length, so that a caller
// can step over it. In "RunLengthOfSix" the first `#` ends the data, "#8" is taken as the
// checksum, and the last `b` stays unconsumed.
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

// Runs over the same rows as the test above, since both belong to one parameterized suite. The
// scan is held to the rows for completeness and skipped bytes, and to findPacket for the rest.
TEST_P(GdbPacketFraming, TheOnePassScanFindsTheSame) {
    const FrameRow& c = GetParam();
    PacketFrame reference = findPacket(c.bytes), fast = scanPacket(c.bytes);
    EXPECT_EQ(fast.complete, c.complete);
    EXPECT_EQ(fast.skipped, c.skipped);
    EXPECT_EQ(fast.complete, reference.complete);
    EXPECT_EQ(fast.skipped, reference.skipped);
    if (!c.complete) return;
    EXPECT_EQ(fast.consumed, reference.consumed);
    // Compares addresses, not text: both frames must point at the same place within the input, so
    // neither may hand out a copy.
    EXPECT_EQ(fast.data.data(), reference.data.data());
    EXPECT_EQ(fast.data.size(), reference.data.size());
    EXPECT_EQ(fast.checksumOk, reference.checksumOk);
}

struct DecodeRow {
    const char* name;
    std::string data;
    // No value means the data is refused as a whole, even when part of it expanded well before the
    // bad count.
    std::optional<std::string> decoded;
};

class GdbPacketDecoding : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(GdbPacketDecoding, ExpandsEscapesAndRunLengths) {
    const DecodeRow& c = GetParam();
    EXPECT_EQ(decodePacketData(c.data), c.decoded);
}

// An escape is `}` and then the byte XOR 0x20: 0x03 gives 0x23, `#`. A run is `*` and a count
// character, whose value less 29 says how many more copies of the last expanded character follow:
// a space is 32, so "0* " is one zero and 3 more. `~` is 126, which gives 97 more and 98 in all.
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

// A memory read's answer the plain way: expanded, then an error or hex digits.
HexReply referenceHex(std::string_view data, size_t capacity, std::string& bytes) {
    // Cleared first so that the returns for an error or malformed data leave no bytes of an
    // earlier call behind.
    bytes.clear();
    auto text = decodePacketData(data);
    if (!text) return {HexReplyKind::Malformed, 0};
    // Looked for after expansion, because an escape or a run can spell an error, and before the
    // hex, because "E14" has an odd number of digits and would come out as malformed. Coming
    // before the capacity check, it is also reported when there is no room for any byte.
    if (GdbClient::isError(*text)) return {HexReplyKind::Error, 0};
    // The capacity is in bytes, two digits each. An answer that is too long is malformed as a
    // whole, not cut to fit.
    if (!GdbClient::fromHex(*text, bytes) || bytes.size() > capacity)
        return {HexReplyKind::Malformed, 0};
    return {HexReplyKind::Bytes, bytes.size()};
}

// The fast decoder's answer and bytes against the reference's for the same data.
void expectSameAsReference(std::string_view data, size_t capacity) {
    std::string want;
    HexReply reference = referenceHex(data, capacity, want);
    // One byte more than the decoder is told of: the last one is a guard that must keep its fill
    // value. It also gives a capacity of 0 a real buffer to point at.
    std::vector<uint8_t> out(capacity + 1, 0xCC);
    HexReply fast = decodeHexInto(data, out.data(), capacity);
    // The size is compared along with the kind, so an error or a malformed answer must report a
    // size of 0, as the reference does.
    EXPECT_EQ(fast, reference) << "data " << std::string(data) << " capacity " << capacity;
    // The contents count only when both took the data. A decoder that writes straight into the
    // buffer may have filled part of it before it met the fault.
    if (fast.kind == HexReplyKind::Bytes && reference.kind == HexReplyKind::Bytes) {
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(fast.size)),
                  want);
    }
    // Checked whatever the outcome, since data refused for its length is where an overrun is
    // likeliest.
    EXPECT_EQ(out[capacity], 0xCC) << "written past the capacity";
}

struct HexRow {
    const char* name;
    std::string data;
    size_t capacity;
    HexReplyKind kind;
    std::string bytes;  // Bytes only
};

class GdbPacketHexReplies : public ::testing::TestWithParam<HexRow> {};

TEST_P(GdbPacketHexReplies, DecodedStraightIntoTheBufferAsTheReferenceDecodesThem) {
    const HexRow& c = GetParam();
    std::vector<uint8_t> out(c.capacity + 1, 0xCC);
    HexReply reply = decodeHexInto(c.data, out.data(), c.capacity);
    EXPECT_EQ(reply.kind, c.kind);
    if (c.kind == HexReplyKind::Bytes) {
        EXPECT_EQ(reply.size, c.bytes.size());
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(reply.size)),
                  c.bytes);
    }
    // The row's own expectation comes first, then the reference's. The reference is built from
    // other code under test, so agreement alone would not show a mistake that both share.
    expectSameAsReference(c.data, c.capacity);
}

// "12345* 66" expands to 1234555566, five bytes. An escaped zero with a count of `!` (33 - 29 = 4
// more) makes five digits, which is odd and so malformed; with `"` it makes six, three bytes.
// "0*~" is 98 digits, 49 bytes, too many for 8. A trailing `*` or `}` is kept by the expansion and
// then fails as a digit.
const HexRow kHexReplies[] = {
    {"Plain", "0123abcd", 8, HexReplyKind::Bytes, "\x01\x23\xab\xcd"s},
    {"UpperCase", "ABCDEF", 3, HexReplyKind::Bytes, "\xab\xcd\xef"s},
    {"Empty", "", 4, HexReplyKind::Bytes, ""},
    {"Error", "E14", 16, HexReplyKind::Error, ""},
    {"ErrorIntoNoRoom", "E14", 0, HexReplyKind::Error, ""},
    {"ErrorIntoOneByte", "E14", 1, HexReplyKind::Error, ""},
    {"ErrorOfUpperDigits", "EAF", 4, HexReplyKind::Error, ""},
    {"LowerCaseEIsNoError", "e14", 4, HexReplyKind::Malformed, ""},
    {"TwoDigitsBeginningWithE", "E1", 4, HexReplyKind::Bytes, "\xe1"s},
    {"ErrorThroughAnEscape", "E1}\x14"s, 4, HexReplyKind::Error, ""},
    {"TwoEsThroughARun", "E*\x1e"s, 4, HexReplyKind::Bytes, "\xee"s},
    {"ErrorOfRunsOfNothing",
     "E*\x1d"
     "1*\x1d"
     "4*\x1d"s,
     4, HexReplyKind::Error, ""},
    {"AtTheCapacity", "00112233", 4, HexReplyKind::Bytes, "\x00\x11\x22\x33"s},
    {"OneOverTheCapacity", "0011223344", 4, HexReplyKind::Malformed, ""},
    {"OneByteIntoNoRoom", "00", 0, HexReplyKind::Malformed, ""},
    {"OddDigits", "01234", 8, HexReplyKind::Malformed, ""},
    {"NotADigit", "01g3", 8, HexReplyKind::Malformed, ""},
    {"NotADigitLater", "01234567zz", 8, HexReplyKind::Malformed, ""},
    {"EscapedDigits", "}\x10}\x11"s, 4, HexReplyKind::Bytes, "\x01"s},
    {"EscapedDigitInTheBulk", "0011}\x10}\x11"s, 4, HexReplyKind::Bytes, "\x00\x11\x01"s},
    {"RunOfZeros", "0* ", 4, HexReplyKind::Bytes, "\x00\x00"s},
    {"RunAfterTheBulk", "12345* 66", 8, HexReplyKind::Bytes, "\x12\x34\x55\x55\x66"s},
    {"RunOfAnEscapedDigit", "}\x10*!"s, 8, HexReplyKind::Malformed, ""},
    {"RunOfAnEscapedDigitEven", "}\x10*\""s, 8, HexReplyKind::Bytes, "\x00\x00\x00"s},
    {"RunPastTheCapacity", "0*~", 8, HexReplyKind::Malformed, ""},
    {"RunOfNothing", "ab*\x1d"s, 1, HexReplyKind::Bytes, "\xab"s},
    {"NegativeRun", "ab*\x1c"s, 4, HexReplyKind::Malformed, ""},
    {"RunFirst", "* 00", 4, HexReplyKind::Malformed, ""},
    {"RunAtTheEnd", "00*", 4, HexReplyKind::Malformed, ""},
    {"EscapeAtTheEnd", "00}", 4, HexReplyKind::Malformed, ""},
    {"EscapedNonDigit", "00}]", 4, HexReplyKind::Malformed, ""},
    {"StopReply", "T05thread:01;", 64, HexReplyKind::Malformed, ""},
    {"Ok", "OK", 4, HexReplyKind::Malformed, ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, GdbPacketHexReplies, ::testing::ValuesIn(kHexReplies),
                         zqtest::RowName{});

// The escape and run-length rows above, taken as memory answers, at every capacity that
// matters to them.
TEST(GdbPacketHexReplies, EveryDecodingRowGivesTheReferencesAnswer) {
    // Rows that are not hex must be malformed at each capacity, while others turn on it: "a*$"
    // expands to eight digits, so its four bytes fit at 4 and 128 but not at 0, 1 or 2.
    for (const DecodeRow& row : kDecodes)
        for (size_t capacity : std::initializer_list<size_t>{0, 1, 2, 4, 128})
            expectSameAsReference(row.data, capacity);
}

// Pages as a stub sends them: hex of random bytes, some with their repeats run-length
// encoded and some characters escaped as a stub may, at and around the page's size.
TEST(GdbPacketHexReplies, PagesOfRandomBytesEncodedEveryWayAgree) {
    // A fixed seed, so that a failing round comes up again in the next run.
    std::mt19937 random(0x5EED);
    for (int round = 0; round < 200; ++round) {
        std::string hexText;
        // Every third round is a whole page of 0x1000 bytes; the others have 0 to 63, so short and
        // empty answers can occur too.
        size_t bytes = round % 3 == 0 ? 0x1000 : random() % 64;
        for (size_t i = 0; i < bytes; ++i) {
            // Runs are likelier where bytes repeat: every fourth byte is a zero.
            unsigned value = i % 4 == 0 ? 0 : random() & 0xFF;
            hexText += "0123456789abcdef"[value >> 4];
            hexText += "0123456789abcdef"[value & 15];
        }
        std::string sent;
        // The loop header does not advance: a run moves on by its whole length, a single character
        // by one.
        for (size_t i = 0; i < hexText.size();) {
            size_t run = 1;
            while (i + run < hexText.size() && hexText[i + run] == hexText[i] && run < 98) ++run;
            // The character goes out before its count, because a run repeats what was expanded
            // last.
            sent += hexText[i];
            // A run takes three characters, so four is the shortest that saves any. Runs of 7 and
            // 8 would need `#` and `$` as counts, which would break the framing. They send one
            // character plainly and are looked at again: 7 becomes one and a run of 6, whose count
            // character is `"`.
            if (run > 3 && round % 2 == 1 && run - 1 + 29 != '#' && run - 1 + 29 != '$') {
                sent += '*';
                sent += static_cast<char>(run - 1 + 29);
                i += run;
                continue;
            }
            if (random() % 50 == 0) {
                // The character just sent is replaced by the escape and follows it XOR 0x20: `0`
                // becomes `}` and 0x10. The hex digits give 0x10 to 0x19 and `A` to `F` this way,
                // never a character that means something to the framing.
                sent.back() = '}';
                sent += static_cast<char>(hexText[i] ^ 0x20);
            }
            ++i;
        }
        // The exact size and one more must take the data; one less must refuse it. For an empty
        // answer the last is 0, as subtracting would wrap around.
        for (size_t capacity : {bytes, bytes + 1, bytes > 0 ? bytes - 1 : 0})
            expectSameAsReference(sent, capacity);
    }
}

// The cap on a packet's expanded length, counted as the decoder expands: escapes are one byte,
// a run is its count, and a `*` or `}` kept as itself is one.
struct LimitRow {
    const char* name;
    std::string data;
    // In bytes after expansion, not as sent; data of exactly this length is still taken.
    size_t limit;
    bool past;
};

class GdbPacketLimit : public ::testing::TestWithParam<LimitRow> {};

TEST_P(GdbPacketLimit, DataExpandingPastTheLimitIsRefused) {
    const LimitRow& c = GetParam();
    EXPECT_EQ(packetExpandsPast(c.data, c.limit), c.past);
    auto decoded = decodePacketData(c.data, c.limit);
    // A refusal here can only come from the limit: no row holds a negative count, which would give
    // no value either.
    EXPECT_EQ(decoded.has_value(), !c.past);
    if (decoded) {
        EXPECT_LE(decoded->size(), c.limit);
    }
}

// "x*~" is 98 bytes, taken at 98 and refused at 97. Two such runs make 196, one past 195, so the
// length is added up over the whole data and not judged run by run.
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
         // The `<=` adds the run that goes past the cap, whether or not 98 divides it: a cap of
         // 196 would give i = 0, 1 and 2, three runs and 294 bytes, from only nine characters
         // sent.
         for (size_t i = 0; i * 98 <= kMaxPacketBytes; ++i) d += "0*~";
         return d;
     }(),
     kMaxPacketBytes, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, GdbPacketLimit, ::testing::ValuesIn(kLimits), zqtest::RowName{});

}  // namespace
}  // namespace zqhost
