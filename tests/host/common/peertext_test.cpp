// A peer's bytes in a message: nothing of them can act on the user's terminal, and a message
// stays short whatever the peer sent.
#include "host/common/peertext.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/cases.h"

namespace {

using namespace std::string_literals;

struct PeerRow {
    const char* name;
    // A std::string, not a C string, so that the Nul row's zero byte reaches peerText as data:
    // "\0x"s has length 2.
    std::string bytes;
    // Counts bytes of the input, not characters shown: a limit of 2 on five 0x1B bytes gives two
    // four-character escapes, then "...".
    size_t limit;
    const char* shown;
};

class PeerText : public ::testing::TestWithParam<PeerRow> {};

TEST_P(PeerText, PrintableAsciiStaysAndEveryOtherByteIsEscaped) {
    const PeerRow& c = GetParam();
    std::string shown = zqhost::peerText(c.bytes, c.limit);
    EXPECT_EQ(shown, c.shown);
    // Whether plain char is signed or not, a raw byte of 0x80 or more fails here: as a negative it
    // is below 0x20, as a positive it is not below 0x7F.
    for (char ch : shown) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);
}

const PeerRow kPeers[] = {
    {"Empty", "", 40, ""},
    {"PrintableAsIs", "T05thread:01; ~!", 40, "T05thread:01; ~!"},
    {"Backslash", "a\\b", 40, "a\\b"},
    {"Escape", "\x1b[2J", 40, "\\x1B[2J"},
    {"BellAndLineBreaks", "a\a\r\nb", 40, "a\\x07\\x0D\\x0Ab"},
    {"Nul", "\0x"s, 40, "\\x00x"},
    {"Delete", "\x7f", 40, "\\x7F"},
    {"AboveAscii", "\x80\xff\xc3\xa9", 40, "\\x80\\xFF\\xC3\\xA9"},
    {"ExactlyTheLimit", "abcd", 4, "abcd"},
    {"CutAtTheLimit", "abcde", 4, "abcd..."},
    {"CutCountsBytesNotCharacters", "\x1b\x1b\x1b\x1b\x1b", 2, "\\x1B\\x1B..."},
    {"TheDefaultLimit", std::string(100, 'x'), zqhost::kPeerTextBytes,
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
};

INSTANTIATE_TEST_SUITE_P(Rows, PeerText, ::testing::ValuesIn(kPeers), zqtest::RowName{});

}  // namespace
