#include <gtest/gtest.h>

#include <string>

#include "base/tracelog.h"
#include "tests/support/plugin_state.h"

namespace {

struct OptionCase {
    const char* value;
    int poll;
    int malloc;
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, SetsFlagsFromSubstrings) {
    zqtest::resetPluginState();
    zquser::readOptions(GetParam().value);
    EXPECT_EQ(zquser::ShowPOLL, GetParam().poll) << GetParam().value;
    EXPECT_EQ(zquser::ShowMALLOC, GetParam().malloc) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, OptionsTest,
                         ::testing::Values(OptionCase{"-p", 1, 0}, OptionCase{"-m", 0, 1},
                                           OptionCase{"-m -p", 1, 1}, OptionCase{"-p-m", 1, 1},
                                           OptionCase{"x-mzz-py", 1, 1}, OptionCase{"-pm", 1, 0},
                                           OptionCase{"-P", 0, 0}, OptionCase{"-M", 0, 0},
                                           OptionCase{"", 0, 0}, OptionCase{"p m", 0, 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(OptionsTest, FlagsAreNeverCleared) {
    zqtest::resetPluginState();
    zquser::readOptions("-p -m");
    zquser::readOptions("");
    zquser::readOptions(nullptr);
    EXPECT_EQ(zquser::ShowPOLL, 1);
    EXPECT_EQ(zquser::ShowMALLOC, 1);
}

TEST(StopReasonTest, NamesEveryCodeOfTheTable) {
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {
        {0, "EP_NONE"},
        {1, "EP_CTRLBRK"},
        {2, "EP_TRACE"},
        {3, "EP_BKPT"},
        {4, "EP_TERM"},
        {5, "EP_LOADED"},
        {6, "EP_RUNNING"},
        {7, "EP_SWAPPED"},
        {8, "EP_STEP"},
        {9, "Unknown"},
        {10, "EP_KEYINTR"},
        {11, "EP_SYSBKPT"},
        {12, "EP_GLOBAL"},
        {13, "EP_NMI"},
        {14, "EP_HARDBKP"},
        {15, "Unknown"},
        {16, "EP_EXCEPTION"},
        {17, "EP_FPERROR"},
        {18, "EP_ALLFROZEN"},
        {19, "EP_THREADTERM"},
        {20, "EP_SIGNAL"},
        {21, "EP_NEWPROCESS"},
        {22, "EP_WINBKPT"},
        {23, "EP_EXCEPFIRSTTRY"},
        {24, "EP_EXCEPUNEXPECTED"},
        {25, "EP_EXCEPTERMINATE"},
        {26, "Unknown"},
        {27, "EP_SYSERROR"},
        {28, "Unknown"},
        {255, "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(zquser::stopReasonName(static_cast<uint8_t>(c.code)), c.name) << c.code;
    }
}

}  // namespace
