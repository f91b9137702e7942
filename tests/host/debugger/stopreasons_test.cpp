// The stop reasons as the debugger names them on its screen and scripts write them, from the
// interface's one table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/zquser.h"
#include "tests/support/cases.h"

namespace {

using zquser::StopReason;

// The code is written out beside the enumerator, so a renumbered enumerator fails here even if
// names and lookups still agree with each other.
struct ReasonRow {
    const char* name;
    StopReason reason;
    int code;
    const char* text;
};

class StopReasonNames : public ::testing::TestWithParam<ReasonRow> {};

TEST_P(StopReasonNames, NamesAndCodesGoBothWays) {
    const ReasonRow& c = GetParam();
    EXPECT_EQ(static_cast<int>(c.reason), c.code) << c.text;
    EXPECT_STREQ(zquser::stopReasonName(c.reason), c.text);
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

TEST(StopReasonsTest, EveryNameOfTheTableIsItsOwnAndGoesBothWays) {
    std::set<std::string> names;
    for (const auto& entry : zquser::kStopReasons) {
        // The insertion reports false for a name already in the set. Two entries sharing a code
        // fail below, since one code can give back only one of their names.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
        EXPECT_EQ(zquser::stopReasonNamed(entry.name), StopReason{entry.code}) << entry.name;
        EXPECT_STREQ(zquser::stopReasonName(StopReason{entry.code}), entry.name);
    }
}

// Codes are tried inside gaps, on both sides of 27, and at 255, the top of the byte. Texts must
// match exactly: other case, a trailing blank, a missing prefix and a bare number all fail, and so
// does Unknown, which is the fallback text and not a name.
TEST(StopReasonsTest, CodesAndTextsWithoutANameHaveNone) {
    for (int code : {9, 15, 26, 28, 255})
        EXPECT_STREQ(zquser::stopReasonName(StopReason{static_cast<uint8_t>(code)}), "Unknown")
            << code;
    for (const char* text : {"", "ep_trace", "EP_TRACE ", "TRACE", "Unknown", "2"})
        EXPECT_EQ(zquser::stopReasonNamed(text), std::nullopt) << text;
}

}  // namespace
