// The terminal front end's live input path in one process, with a fake terminal and a fake
// clock: keys that arrive while the plug-in works reach the BIOS buffer at its looks, without
// ever blocking there; only a wait blocks; the screen is brought up to date on a cadence.
#include <gtest/gtest.h>

#include <deque>

#include "host/common/keys.h"
#include "host/terminal/terminalinput.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

using namespace std::chrono_literals;
using Clock = TerminalInput::Clock;

TermEvent keyEvent(uint16_t code) {
    TermEvent e;
    e.kind = TermEvent::Kind::Key;
    e.key = code;
    return e;
}

// `arrived` holds what the user has typed so far; `typedWhileBlocked` what comes once the host
// blocks on the terminal.
class FakeTerminal : public TermEventSource {
  public:
    explicit FakeTerminal(const Clock::time_point& clock) : clock_(clock) {}
    std::optional<TermEvent> next() override {
        ++blocks;
        if (typedWhileBlocked.empty()) return std::nullopt;
        TermEvent e = typedWhileBlocked.front();
        typedWhileBlocked.pop_front();
        return e;
    }
    std::optional<TermEvent> poll() override {
        ++polls;
        if (arrived.empty()) return std::nullopt;
        TermEvent e = arrived.front();
        arrived.pop_front();
        return e;
    }
    void paint() override { paints.push_back(clock_ - Clock::time_point{}); }
    void release() override {}

    std::deque<TermEvent> arrived, typedWhileBlocked;
    std::vector<Clock::duration> paints;
    int blocks = 0, polls = 0;

  private:
    const Clock::time_point& clock_;
};

class LiveInput : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& m = zqm::machine();
        m.reset();
        m.setActivityHook([this](bool look) { input_.activity(look); });
        m.setInputRequest([this] { input_.waitForInput(); });
    }
    void TearDown() override { zqm::machine().reset(); }

    // INT 16h function 01h: the key waiting, or nullopt.
    static std::optional<uint16_t> look() {
        zqm::RegisterBlock r;
        r.ax = 0x0100;
        zqm::machine().interrupt(zqm::vector::kBiosKeyboard, r);
        if (r.zero()) return std::nullopt;
        return r.ax;
    }
    // INT 16h function 00h.
    static uint16_t read() {
        zqm::RegisterBlock r;
        r.ax = 0x0000;
        zqm::machine().interrupt(zqm::vector::kBiosKeyboard, r);
        return r.ax;
    }
    // A look as a busy loop makes it: with other work (a platform call) since the last one.
    static std::optional<uint16_t> singleLook() {
        zqm::verr(0x0007);
        return look();
    }

    Clock::time_point now_{};
    FakeTerminal terminal_{now_};
    MouseTracker mouse_;
    TerminalInput input_{terminal_, mouse_, nullptr, [this] { return now_; }};
    zqm::Keyboard& keyboard_ = zqm::machine().keyboard();
};

TEST_F(LiveInput, AKeyArrivingDuringSingleLooksLandsInTheBufferAndNoLookBlocks) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(singleLook(), std::nullopt);
    terminal_.arrived.push_back(keyEvent(key::Esc));
    now_ += 500us;
    EXPECT_EQ(singleLook(), std::nullopt) << "the terminal is checked at most once a millisecond";
    EXPECT_EQ(terminal_.polls, 0);
    now_ += 500us;
    EXPECT_EQ(singleLook(), key::Esc);
    EXPECT_EQ(keyboard_.buffered(), 1u);
    EXPECT_EQ(terminal_.blocks, 0) << "a look never blocks";
}

TEST_F(LiveInput, ADrainOfTypedAheadKeysDropsAKeyThatArrivedAndTheWaitBlocksForTheNext) {
    terminal_.arrived.push_back(keyEvent(0x5000));
    terminal_.typedWhileBlocked.push_back(keyEvent(key::F9));
    now_ += 1ms;
    // A window's drain before it reads its next key.
    while (singleLook()) read();
    EXPECT_EQ(terminal_.blocks, 0);
    EXPECT_EQ(read(), key::F9);
    EXPECT_EQ(terminal_.blocks, 1);
}

TEST_F(LiveInput, AWaitTakesInEverythingThatArrivedWithTheFirstKey) {
    terminal_.typedWhileBlocked.push_back(keyEvent('a'));
    terminal_.arrived = {keyEvent('b'), keyEvent('c')};
    EXPECT_EQ(read(), 'a');
    EXPECT_EQ(keyboard_.buffered(), 2u);
    EXPECT_EQ(look(), 'b');
    EXPECT_EQ(terminal_.blocks, 1);
}

// A paste: the buffer holds 15 as ever, the rest wait and follow in order as it drains,
// without a beep and without another look at the terminal.
TEST_F(LiveInput, KeysBeyondFifteenWaitAndFollowAsTheBufferDrains) {
    for (uint16_t k = 1; k <= 40; ++k) terminal_.arrived.push_back(keyEvent(k));
    now_ += 1ms;
    EXPECT_EQ(singleLook(), 1);
    EXPECT_EQ(keyboard_.buffered(), zqm::Keyboard::kCapacity);
    EXPECT_EQ(keyboard_.held(), 25u);
    int polls = terminal_.polls;
    for (uint16_t k = 1; k <= 40; ++k) {
        EXPECT_EQ(read(), k);
        EXPECT_LE(keyboard_.buffered(), zqm::Keyboard::kCapacity);
    }
    EXPECT_EQ(terminal_.polls, polls) << "the waiting keys are the host's, not the terminal's";
    EXPECT_EQ(zqm::machine().video().beeps(), 0u);
    EXPECT_EQ(singleLook(), std::nullopt);
    EXPECT_EQ(terminal_.blocks, 0);
}

// Past the keys it keeps waiting, a key is dropped with a beep (the terminal's notice counts
// it).
TEST_F(LiveInput, KeysPastTheWaitingOnesAreDroppedWithABeep) {
    const size_t room = zqm::Keyboard::kCapacity + zqm::Keyboard::kHoldMost;
    for (size_t k = 0; k < room + 2; ++k) terminal_.arrived.push_back(keyEvent('x'));
    now_ += 1ms;
    EXPECT_EQ(singleLook(), 'x');
    EXPECT_EQ(keyboard_.held(), zqm::Keyboard::kHoldMost);
    EXPECT_EQ(keyboard_.dropped(), 2u);
    EXPECT_EQ(zqm::machine().video().beeps(), 2u);
}

TEST_F(LiveInput, AMouseReportReachesTheDriverAtItsNextPoll) {
    TermEvent press;
    press.kind = TermEvent::Kind::Mouse;
    press.x = 12;
    press.y = 7;
    press.pressed = true;
    terminal_.arrived.push_back(press);
    now_ += 1ms;
    zqm::RegisterBlock r;
    r.ax = 0x0003;
    zqm::machine().interrupt(zqm::vector::kMouse, r);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, (12 - 1) * 8);
    EXPECT_EQ(r.dx, (7 - 1) * 8);
}

TEST_F(LiveInput, AQuitWhileThePluginWorksStopsItWithEscAndEveryWaitGetsAnother) {
    TermEvent quit;
    quit.kind = TermEvent::Kind::Quit;
    terminal_.arrived = {keyEvent('a'), quit};
    terminal_.typedWhileBlocked.push_back(keyEvent('b'));
    now_ += 1ms;
    EXPECT_EQ(singleLook(), key::Esc) << "the key typed before it is dropped";
    EXPECT_TRUE(input_.quitRequested());
    EXPECT_EQ(read(), key::Esc);
    EXPECT_EQ(read(), key::Esc);
    EXPECT_EQ(terminal_.blocks, 0) << "nothing more is read from the terminal";
}

TEST_F(LiveInput, TheScreenFollowsTheWorkEveryFiftyMilliseconds) {
    // Looks 10 ms apart: a paint at 50 and at 100 ms, none in between.
    for (int i = 0; i < 12; ++i) {
        now_ += 10ms;
        singleLook();
    }
    EXPECT_EQ(terminal_.paints, (std::vector<Clock::duration>{50ms, 100ms}));
    // A wait shows the screen itself (the terminal paints before it blocks): the cadence
    // starts again from there.
    terminal_.typedWhileBlocked.push_back(keyEvent('x'));
    now_ += 20ms;
    EXPECT_EQ(read(), 'x');
    now_ += 40ms;
    singleLook();
    EXPECT_EQ(terminal_.paints.size(), 2u) << "40 ms after the wait";
    now_ += 10ms;
    singleLook();
    EXPECT_EQ(terminal_.paints.back(), 190ms);
}

TEST_F(LiveInput, OtherPlatformCallsKeepTheScreenUpToDateToo) {
    terminal_.paints.clear();
    for (int i = 0; i < 400; ++i) {
        now_ += 1ms;
        zqm::verr(0x0007);
    }
    ASSERT_GE(terminal_.paints.size(), 6u);
    Clock::duration last{};
    for (auto at : terminal_.paints) {
        EXPECT_LE(at - last, 70ms);
        last = at;
    }
    EXPECT_EQ(terminal_.polls, 0) << "only looks ask the terminal for input";
}

}  // namespace
}  // namespace zqhost
