// The script as a source of input events: which lines give input, how a line's events are
// split over waits, and where `pending` keys go; each case with the script parsed whole and
// read a line at a time as it runs.
#include <gtest/gtest.h>

#include "host/script/feed.h"
#include "machine/machine.h"

namespace {

using zqhost::InputEvent;
using zqhost::ScriptCommand;
using zqhost::ScriptFeed;

// The bool picks the source: true gives the feed a ScriptReader that takes lines as they are
// needed, false gives it the commands already parsed. The cases never look at it, since both
// sources must give the same events.
class Feed : public ::testing::TestWithParam<bool> {
  protected:
    // The machine is one object shared by the whole process, so keys left queued by one case would
    // upset the pendingKeys counts of the next without this reset.
    void SetUp() override { zqm::machine().reset(); }

    void load(const std::string& text) {
        if (GetParam()) {
            feed_ = std::make_unique<ScriptFeed>(zqhost::ScriptReader(text, "t.zq"));
        } else {
            feed_ = std::make_unique<ScriptFeed>(zqhost::parseScript(text, "t.zq"));
        }
    }
    // With holding true the wait is inside the plug-in, and pending keys are queued on the
    // keyboard; with false they come back as ordinary key events. Commands met on the way to the
    // next input go to the callback, which only records their words in order.
    std::optional<InputEvent> next(bool holding) {
        return feed_->next(holding, [this](const ScriptCommand& c) { executed.push_back(c.word); });
    }

    std::unique_ptr<ScriptFeed> feed_;
    std::vector<std::string> executed;
    zqm::Keyboard& keyboard = zqm::machine().keyboard();
};

TEST_P(Feed, AKeyLineGivesOneKeyPerEventAndRunsCommandsOnTheWay) {
    load("start\nkey Esc Enter\nsnapshot a\ntype \"aB\"\n");
    auto e = next(false);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, InputEvent::Kind::Key);
    // A key is a scan code in the high byte and a character in the low one: Esc is 01 and 1B.
    EXPECT_EQ(e->keys, std::vector<uint16_t>{0x011B});
    EXPECT_EQ(executed, std::vector<std::string>{"start"});
    e = next(true);  // the line goes on inside the plug-in
    EXPECT_EQ(e->keys, std::vector<uint16_t>{0x1C0D});
    EXPECT_EQ(executed.size(), 1u) << "the snapshot waits for the next wait";
    e = next(true);
    EXPECT_EQ(e->keys, std::vector<uint16_t>{0x1E61});
    EXPECT_EQ(executed.back(), "snapshot");
    EXPECT_EQ(next(true)->keys, std::vector<uint16_t>{0x3042});
    EXPECT_FALSE(next(true));
    EXPECT_TRUE(feed_->atEnd());
}

// An empty text gives no input: the next line's input comes instead, and the script does not
// end there.
TEST_P(Feed, AnEmptyTypeLineGivesNoInputAndTheScriptGoesOn) {
    for (bool holding : {false, true}) {
        load("type \"\"\nsnapshot a\ntype \"\"\nkey Enter\n");
        // load replaces the feed but not this list, which would still hold the snapshot of the
        // first pass.
        executed.clear();
        auto e = next(holding);
        ASSERT_TRUE(e) << "holding " << holding;
        EXPECT_EQ(e->keys, std::vector<uint16_t>{0x1C0D});
        EXPECT_EQ(executed, std::vector<std::string>{"snapshot"});
        EXPECT_FALSE(next(holding));
    }
}

TEST_P(Feed, ABurstIsOneEvent) {
    load("burst Right Right Down\n");
    auto e = next(true);
    EXPECT_EQ(e->kind, InputEvent::Kind::Burst);
    EXPECT_EQ(e->keys, (std::vector<uint16_t>{0x4D00, 0x4D00, 0x5000}));
    EXPECT_FALSE(next(true));
}

TEST_P(Feed, MouseLines) {
    load("click 1 1\npress 80 25\nmove 10 2\nrelease 10 3\nmove 5 5\n");
    auto e = next(true);
    ASSERT_EQ(e->kind, InputEvent::Kind::Mouse);
    // A click is one event with two states, button down and then up. Cells count from 1 and are 8
    // units wide and high, so cell 1 1 is at 0, 0 and cell 80 25 below is at 79 * 8 = 632, 24 * 8
    // = 192.
    EXPECT_EQ(e->mouse, (std::vector<zqm::MouseState>{{1, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(next(true)->mouse, (std::vector<zqm::MouseState>{{1, 632, 192}}));
    EXPECT_EQ(next(true)->mouse, (std::vector<zqm::MouseState>{{1, 72, 8}})) << "a drag";
    EXPECT_EQ(next(true)->mouse, (std::vector<zqm::MouseState>{{0, 72, 16}}));
    EXPECT_EQ(next(true)->mouse, (std::vector<zqm::MouseState>{{0, 32, 32}}));
}

TEST_P(Feed, PendingAfterAnInputIsQueuedWhenThatInputIsHandedOver) {
    load("key Down\npending Esc F1\npending Enter\nkey Up\n");
    auto e = next(true);
    EXPECT_EQ(e->keys, std::vector<uint16_t>{0x5000});
    // Both pending lines before the next input are taken along with Down: two keys and one make 3.
    // They are counted apart from the keyboard's buffer, which stays empty.
    EXPECT_EQ(keyboard.pendingKeys(), 3u);
    EXPECT_EQ(keyboard.buffered(), 0u);
    EXPECT_EQ(next(true)->keys, std::vector<uint16_t>{0x4800});
}

TEST_P(Feed, PendingBelongsToTheLastKeyOfItsLine) {
    load("key Down Up\npending Esc\n");
    next(true);
    // Down is not the last key of its line, so Esc is held back until Up is handed over.
    EXPECT_EQ(keyboard.pendingKeys(), 0u);
    next(true);
    EXPECT_EQ(keyboard.pendingKeys(), 1u);
}

TEST_P(Feed, PendingAtAWaitIsQueuedAndTheNextInputFollows) {
    load("snapshot a\npending Esc\nkey Up\n");
    auto e = next(true);
    EXPECT_EQ(e->keys, std::vector<uint16_t>{0x4800});
    EXPECT_EQ(keyboard.pendingKeys(), 1u);
    EXPECT_EQ(executed, std::vector<std::string>{"snapshot"});
}

TEST_P(Feed, PendingOutsideThePlugInIsAKeyPress) {
    load("pending F8 F9\n");
    EXPECT_EQ(next(false)->keys, std::vector<uint16_t>{0x4200});
    EXPECT_EQ(next(false)->keys, std::vector<uint16_t>{0x4300});
    EXPECT_EQ(keyboard.pendingKeys(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, Feed, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "readAsItRuns" : "parsed"; });

}  // namespace
