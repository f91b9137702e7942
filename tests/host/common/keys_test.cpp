/*
 * Checks the 16-bit key codes of the PC keyboard, which hold a scan code in the high byte and a
 * character in the low one. They are reached by three ways: a written key name or number, a typed
 * character, and the constants and functions of the key namespace. Each way has its own table of
 * literal codes, and some keys, such as Alt-X and F10, stand in more than one, which ties the ways
 * together.
 */
#include "host/common/keys.h"

#include <gtest/gtest.h>

#include "tests/support/cases.h"

namespace {

struct WordRow {
    const char* name;
    const char* word;
    std::optional<uint16_t> code;
};

class KeyWords : public ::testing::TestWithParam<WordRow> {};

TEST_P(KeyWords, NamesCodesAndCase) {
    EXPECT_EQ(zqhost::parseKey(GetParam().word), GetParam().code) << GetParam().word;
}

// Names match in either case, and a number needs its 0x prefix: "1C0D" without one is taken as a
// name and refused. 0xFFFF is the largest code that fits, so 0x10000 is refused and not cut to 0.
const WordRow kWords[] = {
    {"Esc", "Esc", 0x011B},
    {"LowerCaseName", "esc", 0x011B},
    {"UpperCaseName", "CTRL-ENTER", 0x1C0A},
    // As the terminal reads it.
    {"CtrlJIsCtrlEnter", "ctrl-j", 0x1C0A},
    {"CtrlPgUp", "Ctrl-PgUp", 0x8400},
    {"ShiftRight", "Shift-Right", 0x4D36},
    {"AltX", "Alt-X", 0x2D00},
    {"F10", "F10", 0x4400},
    {"Code", "0x1c0d", 0x1C0D},
    {"CodeWithUpperCasePrefix", "0XFFFF", 0xFFFF},
    {"CodeAboveSixteenBits", "0x10000", std::nullopt},
    {"PrefixWithoutDigits", "0x", std::nullopt},
    {"CodeWithANonDigit", "0x12G4", std::nullopt},
    {"UnknownName", "Ctrl-Q", std::nullopt},
    {"Empty", "", std::nullopt},
    {"CodeWithoutPrefix", "1C0D", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Words, KeyWords, ::testing::ValuesIn(kWords), zqtest::RowName{});

struct CharacterRow {
    const char* name;
    char ch;
    uint16_t code;
};

class TypedCharacters : public ::testing::TestWithParam<CharacterRow> {};

TEST_P(TypedCharacters, GiveThePcKeyboardsCodes) {
    EXPECT_EQ(zqhost::keyForCharacter(GetParam().ch), GetParam().code) << GetParam().ch;
}

// Shift changes the low byte and not the key: 'a' and 'A' share scan code 0x1E and differ in 0x61
// and 0x41, as the two quotes share 0x28.
const CharacterRow kCharacters[] = {
    {"LowerA", 'a', 0x1E61}, {"UpperA", 'A', 0x1E41}, {"One", '1', 0x0231},
    {"Space", ' ', 0x3920},  {"Quote", '\'', 0x2827}, {"DoubleQuote", '"', 0x2822},
    {"Zero", '0', 0x0B30},   {"LowerZ", 'z', 0x2C7A}, {"Tilde", '~', 0x297E},
    {"Minus", '-', 0x0C2D},
};

INSTANTIATE_TEST_SUITE_P(Characters, TypedCharacters, ::testing::ValuesIn(kCharacters),
                         zqtest::RowName{});

TEST(KeysTest, CharactersWithoutAKeyHaveNoCode) {
    // Tab gives no code here although it is a character a keyboard can send, so a caller has to
    // handle the empty result.
    EXPECT_EQ(zqhost::keyForCharacter('\t'), std::nullopt);
    EXPECT_EQ(zqhost::keyForCharacter('\x7F'), std::nullopt);
}

// The codes api/keys.h works out from the layout's scan codes are the BIOS's own.
namespace key = zquser::key;

struct DerivedRow {
    const char* name;
    uint16_t derived;
    uint16_t bios;
};

class DerivedCodes : public ::testing::TestWithParam<DerivedRow> {};

TEST_P(DerivedCodes, AreTheBiosCodes) {
    EXPECT_EQ(GetParam().derived, GetParam().bios) << GetParam().name;
}

// A Ctrl letter's low byte is its place in the alphabet, so 'z' gives 0x1A, which is 26. Alt codes
// have a zero low byte. Alt digits count from 0x78 for '1', with '0' last: 0x78 + 9 = 0x81. Alt
// function keys run on in the same way, from 0x6A for F3 to 0x71 for F10.
const DerivedRow kDerived[] = {
    {"CtrlS", key::CtrlS, 0x1F13},
    {"CtrlD", key::CtrlD, 0x2004},
    {"CtrlG", key::CtrlG, 0x2207},
    {"CtrlL", key::CtrlL, 0x260C},
    {"CtrlN", key::CtrlN, 0x310E},
    {"CtrlA", key::ctrlLetter('a'), 0x1E01},
    {"CtrlZ", key::ctrlLetter('z'), 0x2C1A},
    {"AltX", key::AltX, 0x2D00},
    {"AltQ", key::altLetter('q'), 0x1000},
    {"Alt1", key::altDigit('1'), 0x7800},
    {"Alt0", key::altDigit('0'), 0x8100},
    {"F1", key::F1, 0x3B00},
    {"F10", key::F10, 0x4400},
    {"ShiftF1", key::shiftF(1), 0x5400},
    {"CtrlF4", key::CtrlF4, 0x6100},
    {"AltF10", key::altF(10), 0x7100},
    {"AltF3", key::AltF3, 0x6A00},
    {"LowerA", key::ofCharacter('a'), 0x1E61},
    {"Tilde", key::ofCharacter('~'), 0x297E},
    {"Space", key::ofCharacter(' '), 0x3920},
};

INSTANTIATE_TEST_SUITE_P(Keys, DerivedCodes, ::testing::ValuesIn(kDerived), zqtest::RowName{});

TEST(KeysTest, ScanCodesOfControlsAreNoneAndOfLettersTheSameInEitherCase) {
    // Zero stands for no key. DEL and 0x1F lie just outside the printable range 0x20 to 0x7E, one
    // at each end, so they test both of its bounds.
    EXPECT_EQ(key::scanCodeOf('\x7F'), 0);
    EXPECT_EQ(key::scanCodeOf('\x1F'), 0);
    for (char c = 'a'; c <= 'z'; ++c)
        EXPECT_EQ(key::scanCodeOf(c), key::scanCodeOf(static_cast<char>(c - 'a' + 'A'))) << c;
}

}  // namespace
