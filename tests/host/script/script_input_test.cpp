// Script input reaching windows that hold the screen: the host's feed answers the plug-in's
// waits in the same process as the toolkit, through the one machine. The fixture window stands
// in for the plug-in's own: reading every key or dropping typed-ahead keys the way the selector
// list does, and glancing at the keyboard while it works, as the byte search does. What a user
// sees of the same input through zqhost (the outline under a burst, the Esc keys at the end of a
// script, the exit statuses) is in tests/scenarios/window_test.cpp.
#include <gtest/gtest.h>

#include <map>

#include "host/common/errors.h"
#include "host/script/feed.h"
#include "machine/machine.h"
#include "tests/support/fixture_window.h"
#include "ui/console.h"
#include "ui/helpwin.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace {

using namespace zquser;
using Screen = std::vector<uint16_t>;

Screen screenNow() {
    Screen s;
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            s.push_back(zqm::machine().video().cell(column, row));
    return s;
}

uint16_t cell(const Screen& s, int x, int y) {
    return s[static_cast<size_t>((y - 1) * 80 + (x - 1))];
}

using zqtest::FixtureWindow;

class ScriptInput : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& m = zqm::machine();
        m.reset();
        console().setWindow(1, 1, 80, 25);
        console().setWrapAdvance(0);
        mouseClickPending = false;
    }
    void TearDown() override { zqm::machine().setInputRequest(nullptr); }

    // The script answers every wait from here on.
    void script(const std::string& text) {
        feed = std::make_unique<zqhost::ScriptFeed>(zqhost::parseScript(text, "t.zq"));
        input = std::make_unique<zqhost::ScriptInput>(
            *feed, "t.zq", [this](const zqhost::ScriptCommand& c) {
                if (c.kind != zqhost::ScriptCommand::Kind::Snapshot)
                    throw zqhost::InputError::at("t.zq", c.line, c.word + ": not now");
                snapshots[c.text] = screenNow();
            });
        zqm::machine().setInputRequest([this] { input->waitForInput(); });
    }

    std::unique_ptr<zqhost::ScriptFeed> feed;
    std::unique_ptr<zqhost::ScriptInput> input;
    std::map<std::string, Screen> snapshots;
};

TEST_F(ScriptInput, ABurstGivesEveryKeyToAWindowThatReadsThemAll) {
    script("burst Down Down Down\nsnapshot after\nkey Esc\n");
    FixtureWindow w(false);
    w.run();
    EXPECT_EQ(w.row, 3);
    EXPECT_EQ(w.keysRead, 3);
}

TEST_F(ScriptInput, ADrainingWindowTakesOneKeyOfABurst) {
    script("burst Down Down Down\nkey Esc\n");
    FixtureWindow w(true);
    w.run();
    EXPECT_EQ(w.row, 1);
    EXPECT_TRUE(feed->atEnd());
}

TEST_F(ScriptInput, AWaitingCtrlF5InABurstStillTakesEffectInADrainingWindow) {
    // The drain reads through getEvent, so the shared keys act; the arrow after it reaches
    // the outline at its first read.
    script("burst Down Ctrl-F5\nkey Right\nkey Enter\nkey Esc\n");
    FixtureWindow w(true);
    w.run();
    EXPECT_EQ(w.row, 1);
    EXPECT_EQ(w.rect(), UiRect(11, 5, 51, 15));
}

// An Esc pressed while the window repaints after a Down, then another Down.
const char* kEscDuringARepaint =
    "key Down\n"
    "pending Esc\n"
    "snapshot repainted\n"
    "key Down\n"
    "key Esc\n";

TEST_F(ScriptInput, APendingKeyAfterARepaintIsDroppedByTheDrain) {
    script(kEscDuringARepaint);
    FixtureWindow w(true);
    w.run();
    EXPECT_EQ(w.row, 2) << "the pending Esc did not close the window";
    EXPECT_TRUE(feed->atEnd());
    EXPECT_EQ(zqm::machine().keyboard().pendingKeys(), 0u);
    ASSERT_TRUE(snapshots.count("repainted"));
    EXPECT_EQ(cell(snapshots["repainted"], 11, 6), 0x3072) << "'r' of the body text";
}

TEST_F(ScriptInput, ThePendingKeyReachesAWindowThatDoesNotDrain) {
    // Without the drain, the Esc pressed during the repaint closes
    // the window before the second Down.
    script(kEscDuringARepaint);
    FixtureWindow w(false);
    w.run();
    EXPECT_EQ(w.row, 1);
    EXPECT_FALSE(feed->atEnd());
    EXPECT_FALSE(snapshots.count("repainted"));
}

TEST_F(ScriptInput, APendingEscCancelsWorkAtItsNextLook) {
    script("key Ctrl-N\npending Esc\nkey Esc\n");
    FixtureWindow w(false);
    w.run();
    EXPECT_EQ(w.cancelledAt, 0);
    EXPECT_TRUE(feed->atEnd());
}

TEST_F(ScriptInput, AKeyLineIsNotSeenBySingleLooks) {
    // The work never waits, so the next key line only arrives when the window reads again.
    script("key Ctrl-N\nkey Esc\n");
    FixtureWindow w(false);
    w.run();
    EXPECT_EQ(w.cancelledAt, -1);
}

TEST_F(ScriptInput, AClickInsideClosesAndAReleaseOutsideIsDiscarded) {
    script(
        "press 20 10\n"
        "snapshot held\n"
        "release 60 10\n"
        "key Down\n"
        "click 50 15\n");
    FixtureWindow w(false);
    w.run();
    EXPECT_EQ(w.row, 1);
    EXPECT_TRUE(snapshots.count("held")) << "a held button waits for the script";
    EXPECT_TRUE(feed->atEnd());
}

}  // namespace
