// The stop reasons as the debugger names them on its screen and scripts write them, from the
// interface's one table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/zquser.h"

namespace {

using zquser::StopReason;

TEST(StopReasonsTest, NamesAndCodesGoBothWays) {
    struct Case {
        StopReason reason;
        int code;
        const char* name;
    };
    const Case cases[] = {
        {StopReason::None, 0, "EP_NONE"},
        {StopReason::Trace, 2, "EP_TRACE"},
        {StopReason::Breakpoint, 3, "EP_BKPT"},
        {StopReason::Terminated, 4, "EP_TERM"},
        {StopReason::Running, 6, "EP_RUNNING"},
        {StopReason::KeyInterrupt, 10, "EP_KEYINTR"},
        {StopReason::Exception, 16, "EP_EXCEPTION"},
        {StopReason::SystemError, 27, "EP_SYSERROR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.reason), c.code) << c.name;
        EXPECT_STREQ(zquser::stopReasonName(c.reason), c.name);
        EXPECT_EQ(zquser::stopReasonNamed(c.name), c.reason) << c.name;
    }
    std::set<std::string> names;
    for (const auto& entry : zquser::kStopReasons) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
        EXPECT_EQ(zquser::stopReasonNamed(entry.name), StopReason{entry.code}) << entry.name;
        EXPECT_STREQ(zquser::stopReasonName(StopReason{entry.code}), entry.name);
    }
}

TEST(StopReasonsTest, CodesAndTextsWithoutANameHaveNone) {
    for (int code : {9, 15, 26, 28, 255})
        EXPECT_STREQ(zquser::stopReasonName(StopReason{static_cast<uint8_t>(code)}), "Unknown")
            << code;
    for (const char* text : {"", "ep_trace", "EP_TRACE ", "TRACE", "Unknown", "2"})
        EXPECT_EQ(zquser::stopReasonNamed(text), std::nullopt) << text;
}

}  // namespace
