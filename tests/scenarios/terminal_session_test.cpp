// The terminal front end's two input paths in one process, with a list of terminal events in
// place of a terminal: keys outside the plug-in go to the debugger, and while the plug-in holds
// the screen each wait gets exactly one event, so a window that drops typed-ahead keys before
// each read still sees every key the user pressed.
#include <gtest/gtest.h>

#include <deque>

#include "host/common/keys.h"
#include "host/debuggee/targetfile.h"
#include "host/debugger/debugger.h"
#include "host/loader/install.h"
#include "host/loader/plugin.h"
#include "host/script/snapshot.h"
#include "host/session.h"
#include "host/terminal/terminalinput.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

TermEvent keyEvent(uint16_t code) {
    TermEvent e;
    e.kind = TermEvent::Kind::Key;
    e.key = code;
    return e;
}

TermEvent mouseEvent(int x, int y, bool pressed) {
    TermEvent e;
    e.kind = TermEvent::Kind::Mouse;
    e.x = x;
    e.y = y;
    e.pressed = pressed;
    return e;
}

// The keys of a text pasted at the terminal: they arrive together.
std::vector<TermEvent> pasted(const std::string& text) {
    std::vector<TermEvent> keys;
    for (char c : text) keys.push_back(keyEvent(*keyForCharacter(c)));
    return keys;
}

// Hands out its events one at a time and keeps the screen as it was at each call: what the
// terminal shows when it blocks. Events of one arrival (a paste) come together: the first
// ends a block, the others have arrived with it.
class ListSource : public TermEventSource {
  public:
    explicit ListSource(std::vector<TermEvent> events) {
        for (const TermEvent& e : events) arrivals_.push_back({e});
    }
    explicit ListSource(std::vector<std::vector<TermEvent>> arrivals)
        : arrivals_(arrivals.begin(), arrivals.end()) {}
    std::optional<TermEvent> next() override {
        if (auto e = poll()) return e;
        screens.push_back(screenText());
        holding.push_back(debugger != nullptr && debugger->holdingScreen());
        if (arrivals_.empty()) return std::nullopt;
        arrived_.assign(arrivals_.front().begin(), arrivals_.front().end());
        arrivals_.pop_front();
        return poll();
    }
    // Nothing else arrives while the plug-in works: the user types after the screen shows.
    std::optional<TermEvent> poll() override {
        if (arrived_.empty()) return std::nullopt;
        TermEvent e = arrived_.front();
        arrived_.pop_front();
        return e;
    }
    void paint() override {}
    void release() override { ++releases; }
    void repaintAll() override { ++repaints; }
    size_t left() const { return arrivals_.size() + arrived_.size(); }

    std::vector<std::string> screens;
    std::vector<bool> holding;
    const Debugger* debugger = nullptr;
    int releases = 0;
    int repaints = 0;

  private:
    std::deque<std::vector<TermEvent>> arrivals_;
    std::deque<TermEvent> arrived_;
};

class TerminalSession : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        plugin_ = Plugin::open(GetParam() == 16 ? ZQ_FIXTURE16 : ZQ_FIXTURE32);
        debugger_ = std::make_unique<Debugger>(
            *plugin_, parseTarget(sampleTargetText(), "<sample>",
                                  sampleTargetDirectory(executableDirectory())));
    }
    int run(ListSource& source) {
        source.debugger = debugger_.get();
        return runTerminalSession(*debugger_, source);
    }
    std::unique_ptr<Plugin> plugin_;
    std::unique_ptr<Debugger> debugger_;
};

bool shows(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}

TEST_P(TerminalSession, EachWaitGetsOneKeyAndTheScreenIsShownBeforeEachBlock) {
    ListSource source({keyEvent(key::CtrlEnter), keyEvent(0x5000), keyEvent(0x5000),
                       keyEvent(key::Esc), keyEvent(key::F10)});
    EXPECT_EQ(run(source), 0);
    EXPECT_TRUE(debugger_->quitRequested());
    EXPECT_TRUE(debugger_->doneCalled());
    EXPECT_EQ(source.left(), 0u);
    ASSERT_EQ(source.screens.size(), 5u);
    // Outside, inside for Down, Down and Esc, outside again for F10.
    EXPECT_EQ(source.holding, (std::vector<bool>{false, true, true, true, false}));
    EXPECT_FALSE(shows(source.screens[0], "Fixture"));
    EXPECT_TRUE(shows(source.screens[1], "Fixture"));
    EXPECT_TRUE(shows(source.screens[1], "row 0"));
    EXPECT_TRUE(shows(source.screens[3], "row 2")) << source.screens[3];
    EXPECT_FALSE(shows(source.screens[4], "Fixture")) << "the window put the screen back";
    EXPECT_EQ(source.releases, 0);
}

TEST_P(TerminalSession, HostKeysStepAndQuit) {
    ListSource source(
        {keyEvent(key::F8), keyEvent(key::F9), keyEvent(key::AltX), keyEvent(key::F8)});
    EXPECT_EQ(run(source), 0);
    EXPECT_EQ(source.left(), 1u) << "nothing is read after Alt-X";
    ASSERT_EQ(source.screens.size(), 3u);
    EXPECT_TRUE(shows(source.screens[0], "Stopped: EP_BKPT"));
    EXPECT_TRUE(shows(source.screens[1], "Stopped: EP_TRACE"));
    EXPECT_TRUE(shows(source.screens[2], "Stopped: EP_BKPT"));
}

// Ctrl-L on the debugger's screen draws the terminal again; other keys do not.
TEST_P(TerminalSession, CtrlLRepaintsTheDebuggersScreen) {
    ListSource source({keyEvent(key::F8), keyEvent(key::CtrlL), keyEvent(key::F9),
                       keyEvent(key::CtrlL), keyEvent(key::F10)});
    EXPECT_EQ(run(source), 0);
    EXPECT_EQ(source.repaints, 2);
    EXPECT_TRUE(debugger_->quitRequested());
    ASSERT_FALSE(source.screens.empty());
    EXPECT_TRUE(shows(source.screens[0], "^L Repaint")) << source.screens[0];
}

TEST_P(TerminalSession, TheEndOfInputEndsTheSession) {
    ListSource source(std::vector<TermEvent>{});
    EXPECT_EQ(run(source), 0);
    EXPECT_TRUE(debugger_->doneCalled());
}

TEST_P(TerminalSession, TheEndOfInputInsideTheWindowGivesEscKeys) {
    ListSource source({keyEvent(key::CtrlEnter)});
    EXPECT_EQ(run(source), 0);
    // The window closed on the first Esc; the debugger then saw the end once more.
    EXPECT_EQ(source.holding, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(shows(screenText(), "Fixture"));
}

TEST_P(TerminalSession, AQuitFromTheRequestToEnlargeClosesTheWindowAndEndsTheSession) {
    TermEvent quit;
    quit.kind = TermEvent::Kind::Quit;
    ListSource source({keyEvent(key::CtrlEnter), quit, keyEvent(key::F8)});
    EXPECT_EQ(run(source), 0);
    EXPECT_EQ(source.left(), 1u) << "nothing is read after the quit";
    EXPECT_TRUE(debugger_->doneCalled());
    EXPECT_FALSE(shows(screenText(), "Fixture"));
    EXPECT_TRUE(shows(screenText(), "Stopped: EP_BKPT"));
}

TEST_P(TerminalSession, AWindowThatIgnoresEscEndsTheProcessWithStatusThree) {
    EXPECT_EXIT(
        {
            ListSource source({keyEvent(key::CtrlEnter), keyEvent(0x1F13)});  // Ctrl-S
            run(source);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "64 Esc keys did not make it return");
}

TEST_P(TerminalSession, ClicksReachTheMouseDriverAtWaits) {
    // A press on the screen and its release beside it (a larger terminal): the driver sees the
    // release at the nearest cell. A press beside the screen and its release are dropped.
    ListSource source({keyEvent(key::CtrlEnter), mouseEvent(12, 7, true), mouseEvent(95, 30, false),
                       mouseEvent(90, 3, true), mouseEvent(90, 3, false), keyEvent(key::Esc),
                       keyEvent(key::F10)});
    EXPECT_EQ(run(source), 0);
    EXPECT_EQ(zqm::machine().mouse().state(), zqm::mouseAtCell(80, 25, 0));
    EXPECT_EQ(source.left(), 0u);
}

// A paste is typing ahead: a window that drops typed-ahead keys before each read drops all
// the paste's keys after the first, those held beyond the buffer's 15 with them.
TEST_P(TerminalSession, AWindowThatDropsTypedAheadKeysDropsAPastesHeldKeysToo) {
    std::vector<TermEvent> downs(40, keyEvent(0x5000));
    ListSource source(std::vector<std::vector<TermEvent>>{
        {keyEvent(key::CtrlEnter)}, downs, {keyEvent(key::Esc)}, {keyEvent(key::F10)}});
    EXPECT_EQ(run(source), 0);
    ASSERT_EQ(source.screens.size(), 4u);
    EXPECT_TRUE(shows(source.screens[2], "row 1")) << source.screens[2];
    EXPECT_EQ(zqm::machine().keyboard().dropped(), 0u) << "dropped by the window, not the buffer";
    EXPECT_EQ(zqm::machine().keyboard().held(), 0u);
    EXPECT_EQ(source.left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Builds, TerminalSession, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

// The terminal session of the plug-in itself, on the built-in sample.
class TerminalSessionOfThePlugin : public TerminalSession {
  protected:
    void SetUp() override {
        plugin_ = Plugin::open(GetParam() == 16 ? ZQ_PLUGIN16 : ZQ_PLUGIN32);
        debugger_ = std::make_unique<Debugger>(
            *plugin_, parseTarget(sampleTargetText(), "<sample>",
                                  sampleTargetDirectory(executableDirectory())));
    }
};

// The README's long search pattern, 32 characters, pasted into the search bytes dialog of a
// dump (Ctrl-N): more than the keyboard buffer's 15, and the dialog, which does not drop
// typed-ahead keys, takes all of it.
TEST_P(TerminalSessionOfThePlugin, APasteIntoTheSearchDialogIsTakenWhole) {
    const std::string pattern = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7A";
    ASSERT_GT(pattern.size(), 2 * zqm::Keyboard::kCapacity);
    ListSource source(std::vector<std::vector<TermEvent>>{
        {keyEvent(key::CtrlEnter)},
        {keyEvent(key::CtrlS)},
        pasted("1F"),
        {keyEvent(key::Enter)},
        {keyEvent(key::Enter)},
        {keyEvent(key::CtrlN)},
        pasted(pattern),
        {keyEvent(key::Esc)},
        {keyEvent(key::Esc)},
        {keyEvent(key::Esc)},
        {keyEvent(key::F10)},
    });
    EXPECT_EQ(run(source), 0);
    EXPECT_EQ(source.left(), 0u);
    // The screen each block showed: the dialog's before the paste, then with it.
    size_t dialog = 0;
    while (dialog < source.screens.size() && !shows(source.screens[dialog], " Enter search bytes "))
        ++dialog;
    ASSERT_LT(dialog + 1, source.screens.size()) << "the dialog never opened";
    const std::string& after = source.screens[dialog + 1];
    EXPECT_TRUE(shows(after, " Enter search bytes ")) << after;
    EXPECT_TRUE(shows(after, pattern)) << after;
    EXPECT_EQ(zqm::machine().keyboard().dropped(), 0u);
    EXPECT_EQ(zqm::machine().video().beeps(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Builds, TerminalSessionOfThePlugin, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

TEST(MouseTracker, PressesBesideTheScreenAreNobodys) {
    MouseTracker mouse;
    EXPECT_FALSE(mouse.translate(mouseEvent(81, 1, true)));
    EXPECT_FALSE(mouse.translate(mouseEvent(81, 1, false)));
    EXPECT_FALSE(mouse.translate(mouseEvent(10, 26, true)));
    EXPECT_FALSE(mouse.translate(mouseEvent(5, 5, false))) << "a release with no press";
    EXPECT_EQ(mouse.translate(mouseEvent(80, 25, true)), zqm::mouseAtCell(80, 25, 1));
    EXPECT_TRUE(mouse.buttonDown());
    EXPECT_EQ(mouse.translate(mouseEvent(120, 0, false)), zqm::mouseAtCell(80, 1, 0));
    EXPECT_FALSE(mouse.buttonDown());
    EXPECT_EQ(mouse.translate(mouseEvent(1, 1, true)), zqm::mouseAtCell(1, 1, 1));
}

}  // namespace
}  // namespace zqhost
