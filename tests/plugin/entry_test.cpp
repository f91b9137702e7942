// The entry points called in-process, against a minimal debugger data layout.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/options.h"
#include "base/state.h"
#include "plugin/exports.h"
#include "plugin/state.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using zqtest::GuestFixture;
using zquser::kBuild16;

// Each test calls the exported entry points directly, over a block and the records it points to,
// which SetUp writes into guest memory. USERAPIINIT gets nothing but the block's address and runs
// before the other calls. From then on a test steers the plug-in through guest memory, the
// environment or the simulated machine, and reads the outcome from return values, the plug-in's
// globals and the trace file. The globals and the machine outlive a test, so TearDown puts them
// back.
constexpr uint32_t kBlock = 0x0000;
constexpr uint32_t kCpu = 0x0100;
constexpr uint32_t kState = 0x0200;
constexpr uint32_t kOtherState = 0x0300;
constexpr uint32_t kThread = 0x0400;
constexpr uint32_t kProcess = 0x0404;
constexpr uint32_t kScreen = 0x0408;

class EntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hot key opens the Selector Window: whoever sits at the keyboard closes it at its
        // first wait.
        zqm::machine().setInputRequest([] { zqm::machine().keyboard().press(0x011B); });
        setenv("ZQUSERLOG", logPath_.c_str(), 1);
        // Settings inherited from the shell that runs the tests must not decide what is logged.
        unsetenv("ZQUSER");
        unsetenv("ZQUSEROPT");
        // The two builds lay the block out differently: the 16-bit one has no thread and process
        // pointers. Both go to kBlock, so the tests pass the same address in either build.
        if constexpr (kBuild16) {
            zquser::ZQUserInfoBlock16 block{24,
                                            0x0100,
                                            0,
                                            GuestFixture::pointer(kCpu),
                                            0,
                                            GuestFixture::pointer(kState),
                                            GuestFixture::pointer(kScreen)};
            GuestFixture::put(kBlock, block);
        } else {
            zquser::ZQUserInfoBlock32 block{32,
                                            0x0100,
                                            0,
                                            GuestFixture::pointer(kCpu),
                                            0,
                                            GuestFixture::pointer(kState),
                                            GuestFixture::pointer(kThread),
                                            GuestFixture::pointer(kProcess),
                                            GuestFixture::pointer(kScreen)};
            GuestFixture::put(kBlock, block);
        }
        // The trace shows 3 as EP_BKPT and 27 as EP_SYSERROR, which tells the two state records
        // apart.
        GuestFixture::put<uint8_t>(kState, 3);
        GuestFixture::put<uint8_t>(kOtherState, 27);
        GuestFixture::put<uint32_t>(kThread, 0x12345);
        GuestFixture::put<uint16_t>(kScreen, 0xB8);
        GuestFixture::put<uint32_t>(kCpu + zquser::kCpuEipOffset, 0xCAFE);
        GuestFixture::put<uint16_t>(kCpu + zquser::kCpuCsOffset, 0x87);
    }
    void TearDown() override {
        // This has to come before the reset, which drops the log pointer without closing the file.
        // Some tests have already closed the log by now, so the call must also work without one.
        USERAPIDONE();
        // What the calls left (the options from the environment among it) goes with the test.
        zquser::resetPluginState();
        zqm::machine().setInputRequest(nullptr);
        unsetenv("ZQUSERLOG");
    }
    // Reads the file afresh at each call, mostly while the plug-in still has it open, so an entry
    // point's text must have reached the file by the time it returns.
    std::string log() const { return zqtest::readFile(logPath_); }

    GuestFixture guest_;
    zqtest::TempDir dir_;
    // Initialized from dir_, so it must stay declared after it.
    std::string logPath_ = dir_.file("trace.log");
};

TEST_F(EntryTest, ReadsTheBlockThroughItsPointerAtEveryUse) {
    ASSERT_EQ(USERAPIINIT(GuestFixture::pointer(kBlock)), 0);
    USERAPICHILDSTOP();
    // The debugger changes its block: the plug-in must see the change, not a copy.
    GuestFixture::put<uint32_t>(kBlock + offsetof(zquser::ZQUserInfoBlock, pProgState),
                                GuestFixture::pointer(kOtherState));
    USERAPICHILDSTOP();
    std::string text = log();
    auto first = text.find("Mode: EP_BKPT");
    auto second = text.find("Mode: EP_SYSERROR");
    ASSERT_NE(first, std::string::npos) << text;
    // Needed beside the order check below: npos is the largest value, so a missing second line
    // would pass as coming later.
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    if constexpr (kBuild16) {
        EXPECT_NE(text.find("EP_BKPT\r\n0087:0000CAFE "), std::string::npos) << text;
    } else {
        // A thread wider than four digits prints all of them.
        EXPECT_NE(text.find("EP_BKPT Sel:00B8, TID:12345 "), std::string::npos) << text;
    }
}

TEST_F(EntryTest, HotKeyIsConsumedAndOtherKeysComeBack) {
    USERAPIINIT(GuestFixture::pointer(kBlock));
    EXPECT_EQ(USERAPIKEYPRESSED(0x1C0D), 0x1C0D);
    // The hot key differs from the plain key above only in its low byte, 0A for 0D. The window
    // opens and closes inside this call, ended by the key SetUp's handler presses.
    EXPECT_EQ(USERAPIKEYPRESSED(0x1C0A), 0);
    if constexpr (!kBuild16) {
        // The 32-bit build reads only the low word of its argument.
        EXPECT_EQ(USERAPIKEYPRESSED(0xABCD1C0A), 0u);
        // The high word is gone from the result too, not just ignored in the comparison.
        EXPECT_EQ(USERAPIKEYPRESSED(0xABCD011B), 0x011Bu);
    }
    EXPECT_NE(log().find("\nUserAPIKeyPressed:   1C0A (Invoke)"), std::string::npos);
}

TEST_F(EntryTest, PollAnswersFFFFAndLogsOnlyWithOption) {
    USERAPIINIT(GuestFixture::pointer(kBlock));
    EXPECT_EQ(USERAPIPOLLFORKEY(-1) & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(log().find("PollForKey"), std::string::npos);
    // Options are read from the environment by USERAPIINIT, so the new value counts only after the
    // second call.
    setenv("ZQUSEROPT", "-p", 1);
    USERAPIINIT(GuestFixture::pointer(kBlock));
    EXPECT_EQ(USERAPIPOLLFORKEY(-1) & 0xFFFF, 0xFFFFu);
    // A 16-bit int of -1 is four digits, a 32-bit one eight.
    EXPECT_NE(
        log().find(kBuild16 ? "\nUserAPIPollForKey:   FFFF" : "\nUserAPIPollForKey:   FFFFFFFF"),
        std::string::npos)
        << log();
}

TEST_F(EntryTest, WorksSilentlyWithoutLog) {
    unsetenv("ZQUSERLOG");
    EXPECT_EQ(USERAPIINIT(GuestFixture::pointer(kBlock)), 0);
    EXPECT_EQ(zquser::logFile, nullptr);
    EXPECT_EQ(USERAPIKEYPRESSED(0x1C0A), 0);
    USERAPICHILDSTOP();
    USERAPIDONE();
    // USERAPIDONE leaves the block's address in place; resetPluginState is what clears it.
    EXPECT_EQ(zquser::infoBlock, GuestFixture::pointer(kBlock));
}

#ifdef ZQ_BUILD16
TEST_F(EntryTest, SixteenBitBuildRecordsCallersStackSegmentAndWepClosesTheLog) {
    // Set before USERAPIINIT, which records the selector found in SS at that moment.
    zqm::machine().processor().ss.selector = 0x1234;
    USERAPIINIT(GuestFixture::pointer(kBlock));
    EXPECT_EQ(zquser::debuggerDataSegment, 0x1234);
    USERAPICHILDSTART();
    EXPECT_EQ(WEP(0), 1);
    EXPECT_EQ(zquser::logFile, nullptr);
    // The expected text is 19 characters long, line feed included, so this also shows that WEP
    // wrote nothing after it.
    EXPECT_EQ(log().substr(log().size() - 19), "\nUserAPIChildStart:");
}
#endif

}  // namespace
