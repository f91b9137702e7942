// The interface's stop reasons: the names the trace log, the debugger's screen and scripts use,
// from its one table.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "api/zquser.h"
#include "tests/support/cases.h"

namespace {

using zquser::StopReason;

// The number and the text are written out by hand, so the expectations do not come from the table
// under test.
struct ReasonRow {
    const char* name;
    StopReason reason;
    int code;
    const char* text;
};

class StopReasonNames : public ::testing::TestWithParam<ReasonRow> {};

// The Trace row, for example, needs 2 and "EP_TRACE" from the enumerator, and the enumerator back
// from "EP_TRACE".
TEST_P(StopReasonNames, NamesAndCodesGoBothWays) {
    const ReasonRow& c = GetParam();
    EXPECT_EQ(static_cast<int>(c.reason), c.code) << c.text;
    EXPECT_STREQ(zquser::stopReasonName(c.reason), c.text);
    // The look-up by text gives an optional; an empty one equals no enumerator, so an unknown text
    // fails here without being dereferenced.
    EXPECT_EQ(zquser::stopReasonNamed(c.text), c.reason) << c.text;
}

const ReasonRow kReasons[] = {
    {"None", StopReason::None, 0, "EP_NONE"},
    {"Trace", StopReason::Trace, 2, "EP_TRACE"},
    {"Breakpoint", StopReason::Breakpoint, 3, "EP_BKPT"},
    {"Terminated", StopReason::Terminated, 4, "EP_TERM"},
    {"Running", StopReason::Running, 6, "EP_RUNNING"},
    {"KeyInterrupt", StopReason::KeyInterrupt, 10, "EP_KEYINTR"},
    {"Exception", StopReason::Exception, 16, "EP_EXCEPTION"},
    {"SystemError", StopReason::SystemError, 27, "EP_SYSERROR"},
};

INSTANTIATE_TEST_SUITE_P(Reasons, StopReasonNames, ::testing::ValuesIn(kReasons),
                         zqtest::RowName{});

// The rows come from the table itself, so an entry added later is checked without a change here.
TEST(StopReasonsTest, EveryNameOfTheTableIsItsOwnAndGoesBothWays) {
    std::set<std::string> names;
    for (const auto& entry : zquser::kStopReasons) {
        // The set holds std::string, so equal texts count as repeats even at different addresses;
        // `second` is false for a repeat.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
        EXPECT_EQ(zquser::stopReasonNamed(entry.name), StopReason{entry.code}) << entry.name;
        // Two entries sharing a code would fail here, since the look-up can return just one of
        // their two names.
        EXPECT_STREQ(zquser::stopReasonName(StopReason{entry.code}), entry.name);
    }
}

TEST(StopReasonsTest, CodesAndTextsWithoutANameHaveNone) {
    // 9, 15 and 26 are gaps between named codes; 28 and 255 lie above 27, the highest code named
    // in these tests.
    for (int code : {9, 15, 26, 28, 255})
        EXPECT_STREQ(zquser::stopReasonName(StopReason{static_cast<uint8_t>(code)}), "Unknown")
            << code;
    // Near misses: the match is exact in case, length and prefix, and "Unknown", the text given
    // for unnamed codes, must not lead back to a code.
    for (const char* text : {"", "ep_trace", "EP_TRACE ", "TRACE", "Unknown", "2"})
        EXPECT_EQ(zquser::stopReasonNamed(text), std::nullopt) << text;
}

// Each code of the stop-reason table by its name; the codes between them are unknown.
struct StopReasonCase {
    int code;
    const char* name;
};

class StopReasonTest : public ::testing::TestWithParam<StopReasonCase> {};

TEST_P(StopReasonTest, NamesEveryCodeOfTheTable) {
    // Braces refuse a narrowing conversion, so the int is cut to a byte first; 255, the largest
    // case, still fits.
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
    [](const auto& test) { return "code" + std::to_string(test.param.code); });

}  // namespace
