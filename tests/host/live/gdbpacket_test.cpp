// The gdb packets as text: framing, checksums, escapes and run lengths, without a socket.
#include "host/live/gdbpacket.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zqhost {
namespace {

using namespace std::string_literals;

TEST(GdbPacketChecksum, SumsTheBytesModulo256) {
    const struct {
        std::string data;
        uint8_t sum;
    } cases[] = {
        {"", 0x00},
        {"g", 0x67},
        {"OK", 0x9a},
        {"\xff\x02"s, 0x01},            // bytes above 0x7f count as unsigned
        {std::string(256, '\x01'), 0},  // wraps
        {"}\x03"s, 0x80},               // escapes are summed as sent
    };
    for (const auto& c : cases) EXPECT_EQ(packetChecksum(c.data), c.sum) << c.data;
}

TEST(GdbPacketChecksum, DigitsOfEitherCaseMatchAndNothingElseDoes) {
    const struct {
        const char* data;
        char high, low;
        bool matches;
    } cases[] = {
        {"OK", '9', 'a', true},  {"OK", '9', 'A', true},  {"OK", '9', 'b', false},
        {"OK", 'a', '9', false}, {"OK", '9', 'g', false}, {"OK", '#', 'a', false},
        {"", '0', '0', true},    {"", '0', ' ', false},   {"g", '6', '7', true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checksumMatches(c.data, c.high, c.low), c.matches)
            << c.data << " #" << c.high << c.low;
}

TEST(GdbPacketFraming, FindsThePacketPassingOverWhatComesBefore) {
    const struct {
        const char* name;
        std::string bytes;
        bool complete;
        size_t skipped;
        size_t consumed;  // complete ones only
        std::string data;
        bool checksumOk;
    } cases[] = {
        {"plain", "$OK#9a", true, 0, 6, "OK", true},
        {"upper-case checksum", "$OK#9A", true, 0, 6, "OK", true},
        {"empty", "$#00", true, 0, 4, "", true},
        {"acknowledgement first", "+$OK#9a", true, 1, 7, "OK", true},
        {"stray bytes and acks first", "+-xy\x03$OK#9a", true, 5, 11, "OK", true},
        {"only the first of two", "$OK#9a$g#67", true, 0, 6, "OK", true},
        {"bytes after it stay", "$OK#9a+", true, 0, 6, "OK", true},
        {"begun again", "$ab$OK#9a", true, 3, 9, "OK", true},
        {"begun again twice", "$$x$OK#9a", true, 3, 9, "OK", true},
        {"bad checksum", "$OK#00", true, 0, 6, "OK", false},
        {"checksum not hex", "$OK#9g", true, 0, 6, "OK", false},
        // A run length of 6 would put a `#` into the data: the packet ends there, and the
        // checksum taken from the characters after it fails.
        {"run length of six", "$a*##8b", true, 0, 6, "a*", false},
        // One of 7 would put a `$` there: the packet begins again at it.
        {"run length of seven", "$a*$OK#9a", true, 3, 9, "OK", true},
        // A `$` in the checksum's place does not begin a packet.
        {"dollar as checksum", "$OK#$9a", true, 0, 6, "OK", false},
        {"binary data", "$\x01\xfe}\x03#"s + "7f", true, 0, 8, "\x01\xfe}\x03"s, true},
        {"nothing", "", false, 0, 0, "", false},
        {"acknowledgements only", "+++", false, 3, 0, "", false},
        {"no end", "$OK", false, 0, 0, "", false},
        {"one checksum digit", "$OK#9", false, 0, 0, "", false},
        {"no checksum", "$OK#", false, 0, 0, "", false},
        {"stray bytes, then no end", "++$O", false, 2, 0, "", false},
        {"begun again, no end", "$ab$O", false, 3, 0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacketFrame frame = findPacket(c.bytes);
        EXPECT_EQ(frame.complete, c.complete);
        EXPECT_EQ(frame.skipped, c.skipped);
        if (!c.complete) continue;
        EXPECT_EQ(frame.consumed, c.consumed);
        EXPECT_EQ(std::string(frame.data), c.data);
        EXPECT_EQ(frame.checksumOk, c.checksumOk);
    }
}

TEST(GdbPacketDecoding, ExpandsEscapesAndRunLengths) {
    const struct {
        const char* name;
        std::string data;
        std::optional<std::string> decoded;
    } cases[] = {
        {"plain", "T05thread:01;", "T05thread:01;"},
        {"empty", "", ""},
        {"escaped #", "a}\x03z"s, "a#z"},
        {"escaped $", "}\x04"s, "$"},
        {"escaped }", "}]", "}"},
        {"escaped *", "}\x0a"s, "*"},
        {"escaped byte above 0x7f", "}\xdd"s, "\xfd"s},
        {"two escapes in a row", "}]}\x03"s, "}#"},
        {"run of 3 more", "0* ", "0000"},
        {"run of 0 more", "0*\x1d"s, "0"},
        {"run of 4 more, then more data", "0*!12", "0000012"},
        {"longest printable run", "x*~", std::string(98, 'x')},
        {"count byte above 0x7f", "x*\xff"s, std::string(227, 'x')},
        {"run after a run", "a* * ", std::string(7, 'a')},
        {"run whose count is *", "a**", std::string(14, 'a')},
        {"run of an escaped #", "}\x03*!"s, "#####"},
        {"run of an escaped *", "}\x0a*!"s, "*****"},
        // The count character is not an escape.
        {"run whose count is }", "a*}", std::string(97, 'a')},
        // Counts 6 and 7 would need `#` and `$`, which cannot stand in a packet's data; given
        // them anyway, the decoder expands them like any other.
        {"count of #", "a*#", std::string(7, 'a')},
        {"count of $", "a*$", std::string(8, 'a')},
        // Kept as they are: nothing to escape, nothing to repeat.
        {"escape at the end", "ab}", "ab}"},
        {"lone escape", "}", "}"},
        {"run at the end", "ab*", "ab*"},
        {"run with nothing before it", "* x", "* x"},
        {"lone run", "*", "*"},
        // Counts below 29 would be negative.
        {"count one below zero", "a*\x1c"s, std::nullopt},
        {"count of NUL", "a*\x00"s, std::nullopt},
        {"negative count after good data", "abc*  d*\x01"s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodePacketData(c.data), c.decoded);
    }
}

}  // namespace
}  // namespace zqhost
