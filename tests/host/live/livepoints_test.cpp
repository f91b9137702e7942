// The breakpoint list against a stub that answers each packet as it comes, from a list: what
// addBreak gives stays valid however many points follow it, and the clean-up asks for all of
// them at once and still takes back those after a refusal.
#include "host/live/breakpoints.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scripted_stub.h"

namespace zqhost {
namespace {

class LivePointsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        connection_ = std::make_unique<GdbClient>(
            GdbClient::connect(stub_.address(), GdbClient::kDefaultTimeout));
    }
    // The stub's next answers, in order.
    void answer(const std::vector<std::string>& replies) {
        std::lock_guard<std::mutex> hold(mutex_);
        replies_.insert(replies_.end(), replies.begin(), replies.end());
    }
    // What the client has sent since the last call, as the packets' frames.
    std::string sent() {
        std::lock_guard<std::mutex> hold(mutex_);
        return std::exchange(sent_, std::string());
    }

    std::mutex mutex_;
    std::vector<std::string> replies_;
    size_t next_ = 0;
    std::string sent_;
    // Each packet is answered with the next reply; a stub answers nothing before it is asked.
    zqtest::ScriptedStub stub_{[this](const std::string& packet) -> std::optional<std::string> {
        std::lock_guard<std::mutex> hold(mutex_);
        sent_ += GdbClient::frame(packet);
        return next_ < replies_.size() ? GdbClient::frame(replies_[next_++]) : "";
    }};
    std::unique_ptr<GdbClient> connection_;
    LivePoints points_;
};

// Bound to the first point while the list grows past its room many times: a reference into
// the list would dangle (the sanitizer build reports it), the copy does not.
TEST_F(LivePointsTest, TheFirstPointStaysValidWhileManyFollow) {
    answer(std::vector<std::string>(33, "OK"));
    const LivePoint& first = points_.addBreak(*connection_, 0x1000);
    for (uint32_t i = 1; i <= 32; ++i) points_.addBreak(*connection_, 0x1000 + i);
    ASSERT_EQ(points_.points().size(), 33u);
    EXPECT_EQ(first.linear, 0x1000u);
    EXPECT_EQ(first.name, "#1");
    EXPECT_TRUE(first.hardware);
    EXPECT_EQ(pointText(first), "#1 x 00001000 hw");
}

TEST_F(LivePointsTest, RemoveAllAsksForEveryPointAtOnceAndThrowsTheFirstRefusal) {
    answer({"OK", "OK", "OK"});
    points_.addBreak(*connection_, 0x1000);
    points_.addBreak(*connection_, 0x2000);
    points_.addWatch(*connection_, PointKind::Write, 0x3000, 4);
    sent();
    answer({"OK", "E22", "E01"});
    try {
        points_.removeAll(*connection_);
        ADD_FAILURE() << "no error";
    } catch (const GdbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the gdb stub did not take back the breakpoint #2 x 00002000 hw: E22");
    }
    EXPECT_EQ(sent(), GdbClient::frame("z1,1000,1") + GdbClient::frame("z1,2000,1") +
                          GdbClient::frame("z2,3000,4"));
    EXPECT_TRUE(points_.points().empty());
    // Nothing is left to take back.
    points_.removeAll(*connection_);
    EXPECT_EQ(sent(), "");
}

}  // namespace
}  // namespace zqhost
