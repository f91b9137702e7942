// The request to end: taken once, with the clean-up's deadline from it; the status it gives;
// the one clean-up for the ways out that cannot unwind, run once and only while its owner
// lives.
#include "host/common/ending.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>

namespace zqhost {
namespace {

class EndingTest : public ::testing::Test {
  protected:
    void SetUp() override { ending::resetForTest(); }
    void TearDown() override { ending::resetForTest(); }
};

TEST_F(EndingTest, TheFirstRequestIsTakenAndGivesTheSignalsStatus) {
    EXPECT_FALSE(ending::requested());
    EXPECT_EQ(ending::status(4), 4);
    EXPECT_TRUE(ending::request(SIGTERM));
    EXPECT_FALSE(ending::request(SIGINT));  // the second: its caller ends the process
    EXPECT_TRUE(ending::requested());
    EXPECT_EQ(ending::signal(), SIGTERM);
    EXPECT_EQ(ending::status(0), 128 + SIGTERM);
    EXPECT_EQ(ending::status(4), 128 + SIGTERM);
}

TEST_F(EndingTest, TheDeadlineRunsFromTheRequestOrFromTheCleanUp) {
    auto before = ending::Clock::now();
    auto fromNow = ending::cleanupDeadline();
    EXPECT_GE(fromNow, before + ending::kCleanupTime);
    ASSERT_TRUE(ending::request(SIGINT));
    auto fromRequest = ending::cleanupDeadline();
    EXPECT_LE(fromRequest, ending::Clock::now() + ending::kCleanupTime);
    // Later clean-ups share it.
    EXPECT_EQ(ending::cleanupDeadline(), fromRequest);
    EXPECT_GT(ending::timeLeft(fromRequest).count(), 0);
    EXPECT_EQ(ending::timeLeft(before).count(), 0);
}

TEST_F(EndingTest, TheCleanUpRunsOnceAndNotAfterItsOwnerIsGone) {
    int runs = 0;
    {
        ending::Cleanup cleanup([&runs] { ++runs; });
        ending::runCleanup();
        ending::runCleanup();
        EXPECT_EQ(runs, 1);
    }
    {
        ending::Cleanup cleanup([&runs] { ++runs; });
    }
    ending::runCleanup();
    EXPECT_EQ(runs, 1);
    // One that throws ends nothing.
    ending::Cleanup throwing([] { throw std::runtime_error("failed"); });
    EXPECT_NO_THROW(ending::runCleanup());
}

}  // namespace
}  // namespace zqhost
