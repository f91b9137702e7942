#include "host/common/keys.h"

#include <gtest/gtest.h>

namespace {

TEST(KeysTest, NamesCodesAndCase) {
    struct Case {
        const char* word;
        std::optional<uint16_t> code;
    };
    const Case cases[] = {
        {"Esc", 0x011B},           {"esc", 0x011B},         {"CTRL-ENTER", 0x1C0A},
        {"Ctrl-PgUp", 0x8400},     {"Shift-Right", 0x4D36}, {"Alt-X", 0x2D00},
        {"F10", 0x4400},           {"0x1c0d", 0x1C0D},      {"0XFFFF", 0xFFFF},
        {"0x10000", std::nullopt}, {"0x", std::nullopt},    {"0x12G4", std::nullopt},
        {"Ctrl-Q", std::nullopt},  {"", std::nullopt},      {"1C0D", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zqhost::parseKey(c.word), c.code) << c.word;
}

TEST(KeysTest, TypedCharactersGiveThePcKeyboardsCodes) {
    struct Case {
        char ch;
        uint16_t code;
    };
    const Case cases[] = {{'a', 0x1E61},  {'A', 0x1E41}, {'1', 0x0231}, {' ', 0x3920},
                          {'\'', 0x2827}, {'"', 0x2822}, {'0', 0x0B30}, {'z', 0x2C7A},
                          {'~', 0x297E},  {'-', 0x0C2D}};
    for (const auto& c : cases) EXPECT_EQ(zqhost::keyForCharacter(c.ch), c.code) << c.ch;
    EXPECT_EQ(zqhost::keyForCharacter('\t'), std::nullopt);
    EXPECT_EQ(zqhost::keyForCharacter('\x7F'), std::nullopt);
}

// The codes api/keys.h works out from the layout's scan codes are the BIOS's own.
TEST(KeysTest, DerivedCodesAreTheBiosCodes) {
    namespace key = zquser::key;
    struct Case {
        uint16_t derived;
        uint16_t bios;
        const char* name;
    };
    const Case cases[] = {
        {key::CtrlS, 0x1F13, "Ctrl-S"},
        {key::CtrlD, 0x2004, "Ctrl-D"},
        {key::CtrlG, 0x2207, "Ctrl-G"},
        {key::CtrlL, 0x260C, "Ctrl-L"},
        {key::CtrlN, 0x310E, "Ctrl-N"},
        {key::ctrlLetter('a'), 0x1E01, "Ctrl-A"},
        {key::ctrlLetter('z'), 0x2C1A, "Ctrl-Z"},
        {key::AltX, 0x2D00, "Alt-X"},
        {key::altLetter('q'), 0x1000, "Alt-Q"},
        {key::altDigit('1'), 0x7800, "Alt-1"},
        {key::altDigit('0'), 0x8100, "Alt-0"},
        {key::F1, 0x3B00, "F1"},
        {key::F10, 0x4400, "F10"},
        {key::shiftF(1), 0x5400, "Shift-F1"},
        {key::CtrlF4, 0x6100, "Ctrl-F4"},
        {key::altF(10), 0x7100, "Alt-F10"},
        {key::AltF3, 0x6A00, "Alt-F3"},
        {key::ofCharacter('a'), 0x1E61, "a"},
        {key::ofCharacter('~'), 0x297E, "~"},
        {key::ofCharacter(' '), 0x3920, "space"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.derived, c.bios) << c.name;
    EXPECT_EQ(key::scanCodeOf('\x7F'), 0);
    EXPECT_EQ(key::scanCodeOf('\x1F'), 0);
    // The letters' scan codes are the same whatever the case.
    for (char c = 'a'; c <= 'z'; ++c)
        EXPECT_EQ(key::scanCodeOf(c), key::scanCodeOf(static_cast<char>(c - 'a' + 'A'))) << c;
}

}  // namespace
