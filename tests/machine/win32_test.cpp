/*
 * Checks how ReadProcessMemory serves the debuggee's memory: the handle must be the one set on the
 * machine, and bytes are copied from the start address up to the first page that is not committed
 * or belongs to the platform. A read cut short returns false but still delivers the bytes before
 * the stop and their count. The tests share one global machine, which the fixture resets before
 * each of them, and two of them also compare the log line a call leaves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"

namespace {

constexpr zqm::HANDLE kDebuggee = 0x5C;

// The bytes 1 to 4 fill the last four places of the only committed page, 0x00120FFC to 0x00120FFF,
// so a read that goes past them meets a gap unless the test commits more.
class ReadProcessMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& m = zqm::machine();
        m.reset();
        m.win32().setDebuggee(kDebuggee);
        m.memory().commit(0x00120000, 0x1000);
        uint8_t bytes[] = {1, 2, 3, 4};
        m.memory().write(0x00120FFC, bytes, sizeof bytes);
    }
};

TEST_F(ReadProcessMemoryTest, ReadsCommittedBytesOfTheDebuggee) {
    uint8_t buffer[4] = {};
    uint32_t read = 99;
    EXPECT_TRUE(zqm::ReadProcessMemory(kDebuggee, 0x00120FFC, buffer, 4, &read));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(buffer[3], 4);
    // The count is optional.
    EXPECT_TRUE(zqm::ReadProcessMemory(kDebuggee, 0x00120FFC, buffer, 1, nullptr));
}

TEST_F(ReadProcessMemoryTest, StopsAtTheFirstUncommittedByte) {
    uint8_t buffer[8] = {};
    uint32_t read = 99;
    // Only 0x00120FFE and 0x00120FFF are left in the page, so two of the eight bytes arrive.
    EXPECT_FALSE(zqm::ReadProcessMemory(kDebuggee, 0x00120FFE, buffer, 8, &read));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[1], 4);
    EXPECT_FALSE(zqm::ReadProcessMemory(kDebuggee, 0x00121000, buffer, 1, &read));
    EXPECT_EQ(read, 0u);
}

TEST_F(ReadProcessMemoryTest, OtherHandlesAndThePlatformsMemoryGiveNothing) {
    auto& m = zqm::machine();
    m.memory().commit(zqm::kPlatformBase, 0x1000);
    uint8_t buffer[1] = {};
    uint32_t read = 99;
    // The address is readable with the right handle, so the handle alone makes these calls fail.
    for (zqm::HANDLE handle : {zqm::HANDLE{0}, zqm::HANDLE{0x5D}}) {
        EXPECT_FALSE(zqm::ReadProcessMemory(handle, 0x00120FFC, buffer, 1, &read));
        EXPECT_EQ(read, 0u);
    }
    // The page is committed, so the refusal comes from whose memory it is and not from a gap.
    EXPECT_FALSE(zqm::ReadProcessMemory(kDebuggee, zqm::kPlatformBase, buffer, 1, &read));
    EXPECT_EQ(read, 0u);
    // A machine without a debuggee serves no handle, 0 included.
    m.win32().setDebuggee(0);
    EXPECT_FALSE(zqm::ReadProcessMemory(0, 0x00120FFC, buffer, 1, &read));
}

TEST_F(ReadProcessMemoryTest, EachCallIsLogged) {
    auto& m = zqm::machine();
    m.log().startCapture();
    uint8_t buffer[2];
    uint32_t read = 0;
    // One of the two bytes lies in the page, so the logged line shows a failed result together
    // with a partial count.
    zqm::ReadProcessMemory(kDebuggee, 0x00120FFF, buffer, 2, &read);
    m.log().stopCapture();
    EXPECT_EQ(m.log().captured(),
              std::vector<std::string>{"ReadProcessMemory(0000005C, 00120FFF, 2) -> 0 read 1"});
}

// A read of many bytes copies the runs of committed pages in one call, up to the first page
// that is not there or the platform's own area.
TEST_F(ReadProcessMemoryTest, CopiesRunsOfPagesUpToAGapOrThePlatformsArea) {
    auto& m = zqm::machine();
    // Joins the fixture's page to make one run up to 0x00122FFF: 4 bytes of the first page plus
    // 0x2000 give 0x2004, or 8196, with the mark as the last byte copied.
    m.memory().commit(0x00121000, 0x2000);
    uint8_t mark = 0x5A;
    m.memory().write(0x00122FFF, &mark, 1);
    std::vector<uint8_t> buffer(0x4000, 0xEE);
    uint32_t read = 0;
    m.log().startCapture();
    EXPECT_FALSE(zqm::ReadProcessMemory(kDebuggee, 0x00120FFC, buffer.data(), 0x4000, &read));
    m.log().stopCapture();
    EXPECT_EQ(read, 0x2004u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[0x2003], 0x5A);
    EXPECT_EQ(buffer[0x2004], 0xEE);
    EXPECT_EQ(
        m.log().captured(),
        std::vector<std::string>{"ReadProcessMemory(0000005C, 00120FFC, 16384) -> 0 read 8196"});

    // Commits one page on each side of the base, so there is no gap and the read can stop after
    // 0x10 bytes only because of the boundary.
    m.memory().commit(zqm::kPlatformBase - 0x1000, 0x2000);
    EXPECT_FALSE(
        zqm::ReadProcessMemory(kDebuggee, zqm::kPlatformBase - 0x10, buffer.data(), 0x20, &read));
    EXPECT_EQ(read, 0x10u);
}

}  // namespace
