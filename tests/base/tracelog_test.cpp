// The trace log's texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/tracelog.h"

namespace {

// Each code of the stop-reason table by its name; the codes between them are unknown.
struct StopReasonCase {
    int code;
    const char* name;
};

class StopReasonTest : public ::testing::TestWithParam<StopReasonCase> {};

TEST_P(StopReasonTest, NamesEveryCodeOfTheTable) {
    EXPECT_STREQ(zquser::stopReasonName(zquser::StopReason{static_cast<uint8_t>(GetParam().code)}),
                 GetParam().name)
        << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StopReasonTest,
    ::testing::Values(StopReasonCase{0, "EP_NONE"}, StopReasonCase{1, "EP_CTRLBRK"},
                      StopReasonCase{2, "EP_TRACE"}, StopReasonCase{3, "EP_BKPT"},
                      StopReasonCase{4, "EP_TERM"}, StopReasonCase{5, "EP_LOADED"},
                      StopReasonCase{6, "EP_RUNNING"}, StopReasonCase{7, "EP_SWAPPED"},
                      StopReasonCase{8, "EP_STEP"}, StopReasonCase{9, "Unknown"},
                      StopReasonCase{10, "EP_KEYINTR"}, StopReasonCase{11, "EP_SYSBKPT"},
                      StopReasonCase{12, "EP_GLOBAL"}, StopReasonCase{13, "EP_NMI"},
                      StopReasonCase{14, "EP_HARDBKP"}, StopReasonCase{15, "Unknown"},
                      StopReasonCase{16, "EP_EXCEPTION"}, StopReasonCase{17, "EP_FPERROR"},
                      StopReasonCase{18, "EP_ALLFROZEN"}, StopReasonCase{19, "EP_THREADTERM"},
                      StopReasonCase{20, "EP_SIGNAL"}, StopReasonCase{21, "EP_NEWPROCESS"},
                      StopReasonCase{22, "EP_WINBKPT"}, StopReasonCase{23, "EP_EXCEPFIRSTTRY"},
                      StopReasonCase{24, "EP_EXCEPUNEXPECTED"},
                      StopReasonCase{25, "EP_EXCEPTERMINATE"}, StopReasonCase{26, "Unknown"},
                      StopReasonCase{27, "EP_SYSERROR"}, StopReasonCase{28, "Unknown"},
                      StopReasonCase{255, "Unknown"}),
    [](const auto& info) { return "code" + std::to_string(info.param.code); });

struct FarCase {
    uint32_t far;
    const char* text;
};

class FormatFarTest : public ::testing::TestWithParam<FarCase> {};

TEST_P(FormatFarTest, SelectorAndOffsetInFourHexDigitsEach) {
    char text[10];
    zquser::formatFar(text, GetParam().far);
    EXPECT_STREQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Pointers, FormatFarTest,
                         ::testing::Values(FarCase{0x00000000, "0000:0000"},
                                           FarCase{0x004F0100, "004F:0100"},
                                           FarCase{0xFFFFFFFF, "FFFF:FFFF"},
                                           FarCase{0x1234ABCD, "1234:ABCD"}),
                         [](const auto& info) { return std::string(info.param.text).erase(4, 1); });

// Lines go to the open log; with none open they go nowhere, not to the last one.
TEST(LogTest, WritesToTheOpenLogOnly) {
    std::FILE* saved = zquser::logFile;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    zquser::logFile = file;
    zquser::logPrintf("\nline %d %s", 5, "five");
    zquser::logFlush();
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
