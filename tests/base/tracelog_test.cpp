// The trace log's texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/tracelog.h"

namespace {

struct FarCase {
    uint32_t far;
    const char* text;
};

class FormatFarTest : public ::testing::TestWithParam<FarCase> {};

TEST_P(FormatFarTest, SelectorAndOffsetInFourHexDigitsEach) {
    // Exactly fits the result: four digits, a colon, four digits and the terminating null.
    char text[10];
    zquser::formatFar(text, GetParam().far);
    EXPECT_STREQ(text, GetParam().text);
}

// The high 16 bits print first, so 0x004F0100 gives "004F:0100". Test names may not contain a
// colon, so erasing index 4 leaves "004F0100".
INSTANTIATE_TEST_SUITE_P(Pointers, FormatFarTest,
                         ::testing::Values(FarCase{0x00000000, "0000:0000"},
                                           FarCase{0x004F0100, "004F:0100"},
                                           FarCase{0xFFFFFFFF, "FFFF:FFFF"},
                                           FarCase{0x1234ABCD, "1234:ABCD"}),
                         [](const auto& test) { return std::string(test.param.text).erase(4, 1); });

// Lines go to the open log; with none open they go nowhere, not to the last one.
TEST(LogTest, WritesToTheOpenLogOnly) {
    // The log is a global shared with other tests, so it is put back at the end.
    std::FILE* saved = zquser::logFile;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    zquser::logFile = file;
    zquser::logPrintf("\nline %d %s", 5, "five");
    zquser::logFlush();
    // The file itself stays open, so a line wrongly written to it would still appear in the text
    // read back below.
    zquser::logFile = nullptr;
    zquser::logPrintf("\ndropped %d", 6);
    zquser::logFlush();
    std::rewind(file);
    char text[64] = {};
    size_t size = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    zquser::logFile = saved;
    EXPECT_EQ(std::string(text, size), "\nline 5 five");
}

}  // namespace
