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

}  // namespace
