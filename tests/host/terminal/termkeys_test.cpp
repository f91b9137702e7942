/*
 * Checks decodeTerminalInput, which takes the bytes read so far and a flag saying whether the
 * escape delay is over, and gives back the bytes it used, an event and whether it needs more. One
 * table feeds it whole sequences and compares BIOS key codes. The other tests cover what a caller
 * reading in pieces relies on: partial sequences, input that follows a sequence, and mouse
 * reports.
 */
#include "host/terminal/termkeys.h"

#include <gtest/gtest.h>

#include "tests/support/cases.h"

namespace {

using zqhost::decodeTerminalInput;
using Kind = zqhost::TermEvent::Kind;

// The high byte of the expected key is the scan code and the low byte the character: "a" is
// 0x1E61, scan code 0x1E with 0x61. Keys without a character, such as F1 at 0x3B00, have a zero
// low byte.
struct KeyRow {
    const char* bytes;
    uint16_t key;
};

class TermKeysSequence : public ::testing::TestWithParam<KeyRow> {};

TEST_P(TermKeysSequence, SequencesOfEveryTerminalGiveBiosCodes) {
    const KeyRow& c = GetParam();
    // The view is built from a C string and ends at the first NUL, so a row cannot hold a NUL
    // byte.
    std::string_view bytes(c.bytes);
    auto r = decodeTerminalInput(bytes, false);
    EXPECT_EQ(r.consumed, bytes.size()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r.event.kind, Kind::Key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r.event.key, c.key) << testing::PrintToString(c.bytes);
}

// The modifier parameter is one more than a bit mask of Shift 1, Alt 2 and Ctrl 4. So "1;5S" is
// Ctrl-F4, 0x6100, and "1;3R" is Alt-F3, 0x6A00. Shift with a cursor key gives the keypad digit:
// "1;2A" is 0x4838, the scan code of Up with '8'.
const KeyRow kKeys[] = {
    {"a", 0x1E61},
    {"A", 0x1E41},
    {"1", 0x0231},
    {" ", 0x3920},
    {"\r", 0x1C0D},
    {"\n", 0x1C0A},
    {"\x7F", 0x0E08},
    {"\x08", 0x0E08},
    {"\t", 0x0F09},
    {"\x13", 0x1F13},
    {"\x04", 0x2004},
    {"\x07", 0x2207},
    {"\x0C", 0x260C},
    {"\x0E", 0x310E},
    // Ctrl-Enter: xterm modifyOtherKeys, kitty
    {"\x1b[27;5;13~", 0x1C0A},
    {"\x1b[13;5u", 0x1C0A},
    {"\x1b[13u", 0x1C0D},
    // F-keys: SS3, CSI, kitty's CSI P
    {"\x1bOP", 0x3B00},
    {"\x1b[P", 0x3B00},
    {"\x1b[11~", 0x3B00},
    {"\x1b[15~", 0x3F00},
    {"\x1b[19~", 0x4200},
    {"\x1b[20~", 0x4300},
    {"\x1b[21~", 0x4400},
    {"\x1b[15;5~", 0x6200},
    {"\x1b[1;5S", 0x6100},
    {"\x1b[1;3R", 0x6A00},
    {"\x1b[13;3~", 0x6A00},
    // cursor keys, normal and application mode, with modifiers
    {"\x1b[A", 0x4800},
    {"\x1bOA", 0x4800},
    {"\x1b[1;2A", 0x4838},
    {"\x1b[1;2B", 0x5032},
    {"\x1b[1;2D", 0x4B34},
    {"\x1b[1;2C", 0x4D36},
    {"\x1bOB", 0x5000},
    {"\x1b[D", 0x4B00},
    {"\x1b[C", 0x4D00},
    {"\x1b[5~", 0x4900},
    {"\x1b[6~", 0x5100},
    {"\x1b[5;5~", 0x8400},
    {"\x1b[6;5~", 0x7600},
    {"\x1b[1;5H", 0x7700},
    {"\x1b[1;5F", 0x7500},
    {"\x1b[3~", 0x5300},
    {"\x1b[H", 0x4700},
    // Alt: ESC prefix and kitty
    {"\x1bx", 0x2D00},
    {"\x1b[120;3u", 0x2D00},
    // kitty's Ctrl with a letter
    {"\x1b[115;5u", 0x1F13},
};

INSTANTIATE_TEST_SUITE_P(Rows, TermKeysSequence, ::testing::ValuesIn(kKeys), zqtest::RowName{});

TEST(TermKeysTest, IncompleteSequencesWaitUnlessTheDelayIsOver) {
    for (const char* partial : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[<0;10"}) {
        auto waiting = decodeTerminalInput(partial, false);
        EXPECT_TRUE(waiting.needMore) << testing::PrintToString(partial);
        // Nothing is consumed, so the caller keeps these bytes and tries again with the next ones
        // appended.
        EXPECT_EQ(waiting.consumed, 0u);
    }
    auto esc = decodeTerminalInput("\x1b", true);
    EXPECT_EQ(esc.event.key, 0x011B);
    auto dropped = decodeTerminalInput("\x1b[1;5", true);
    // All five bytes go without an event; left in place, they would swallow or garble the next
    // key.
    EXPECT_EQ(dropped.consumed, 5u);
    EXPECT_EQ(dropped.event.kind, Kind::None);
    // Two Esc presses in one read are two keys, never Alt-Esc.
    auto first = decodeTerminalInput("\x1b\x1b", false);
    // The second ESC stays behind, since it may itself begin a sequence.
    EXPECT_EQ(first.consumed, 1u);
    EXPECT_EQ(first.event.key, 0x011B);
}

TEST(TermKeysTest, SequencesFollowedByMoreInputConsumeOnlyThemselves) {
    auto r = decodeTerminalInput("\x1b[Ab", false);
    EXPECT_EQ(r.consumed, 3u);
    EXPECT_EQ(r.event.key, 0x4800);
    // A well-formed sequence with no meaning is used up to its final '~', five bytes, and the 'x'
    // is left for the next call.
    auto unknown = decodeTerminalInput("\x1b[99~x", false);
    EXPECT_EQ(unknown.consumed, 5u);
    EXPECT_EQ(unknown.event.kind, Kind::None);
}

TEST(TermKeysTest, SgrMouseReportsLeftButtonOnly) {
    auto press = decodeTerminalInput("\x1b[<0;12;7M", false);
    EXPECT_EQ(press.event.kind, Kind::Mouse);
    EXPECT_EQ(press.event.x, 12);
    EXPECT_EQ(press.event.y, 7);
    EXPECT_TRUE(press.event.pressed);
    auto release = decodeTerminalInput("\x1b[<0;12;7m", false);
    EXPECT_EQ(release.event.kind, Kind::Mouse);
    EXPECT_FALSE(release.event.pressed);
    // Button codes 2, 32 and 64 are the right button, a drag with the left one and the wheel. They
    // are consumed whole, so that their digits are not taken for typed keys.
    for (const char* other : {"\x1b[<2;1;1M", "\x1b[<32;3;3M", "\x1b[<64;1;1M"}) {
        auto r = decodeTerminalInput(other, false);
        EXPECT_EQ(r.consumed, std::string_view(other).size());
        EXPECT_EQ(r.event.kind, Kind::None) << testing::PrintToString(other);
    }
}

}  // namespace
