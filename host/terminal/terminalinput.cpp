#include "host/terminal/terminalinput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "host/common/ending.h"
#include "host/common/keys.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

// Platform calls other than looks read the clock only this often: they can come once per byte
// of a search, and the screen needs them only every paint interval.
constexpr unsigned kCallsPerClockRead = 16;

}  // namespace

std::optional<zqm::MouseState> MouseTracker::translate(const TermEvent& e) {
    bool inside = e.x >= 1 && e.x <= zqm::kScreenColumns && e.y >= 1 && e.y <= zqm::kScreenRows;
    if (!down_ && (!inside || !e.pressed)) return std::nullopt;
    down_ = e.pressed;
    int x = std::clamp(e.x, 1, zqm::kScreenColumns);
    int y = std::clamp(e.y, 1, zqm::kScreenRows);
    return zqm::mouseAtCell(x, y, e.pressed ? 1 : 0);
}

TerminalInput::TerminalInput(TermEventSource& source, MouseTracker& mouse,
                             std::function<bool()> holding, Now now)
    : source_(source), mouse_(mouse), holding_(std::move(holding)), now_(std::move(now)) {
    checked_ = painted_ = now_();
}

void TerminalInput::fail(const char* what) {
    // Nothing may unwind through the plug-in, which is on the stack.
    source_.release();
    std::fprintf(stderr, "zqhost: %s\n", what);
    ending::runCleanup();
    ending::exitNow(1);
}

bool TerminalInput::deliver(const TermEvent& event) {
    auto& m = zqm::machine();
    switch (event.kind) {
        case TermEvent::Kind::Key:
            // A key that finds the buffer full is held and follows as the buffer drains (a
            // paste is taken whole); only one past the hold is dropped with a beep.
            m.keyboard().type(event.key);
            return true;
        case TermEvent::Kind::Mouse:
            if (auto state = mouse_.translate(event)) {
                if (!holding_ || holding_()) {
                    m.mouse().queue(*state);
                    return true;
                }
                // The debugger's own screen does nothing with the mouse; the driver follows.
                m.mouse().setState(*state);
            }
            return false;
        case TermEvent::Kind::Quit:
            quit_ = true;
            // What was typed for the plug-in is not for the debugger's way out; an Esc stops
            // what the plug-in is busy with (a search), and each wait gets another.
            while (m.keyboard().buffered() > 0 || m.keyboard().held() > 0) {
                uint16_t dropped = 0;
                m.keyboard().take(dropped);
            }
            m.keyboard().press(key::Esc);
            return false;
        case TermEvent::Kind::None:
            return false;
    }
    return false;
}

void TerminalInput::waitForInput() {
    auto& m = zqm::machine();
    // Asked to end: as after F10, Esc keys bring the plug-in back.
    if (ending::requested()) quit_ = true;
    while (!ended_ && !quit_) {
        std::optional<TermEvent> event;
        try {
            event = source_.next();
        } catch (const std::exception& e) {
            fail(e.what());
        }
        if (!event) {
            ended_ = true;
            break;
        }
        if (!deliver(*event)) continue;
        // What arrived with it follows it into the buffer, as typed.
        try {
            while (!quit_)
                if (auto more = source_.poll())
                    deliver(*more);
                else
                    break;
        } catch (const std::exception& e) {
            fail(e.what());
        }
        if (quit_) break;
        checked_ = painted_ = now_();
        return;
    }
    if (escapes_ == kEscapeKeys) {
        source_.release();
        std::fprintf(stderr,
                     "zqhost: the terminal's input ended while the plug-in held the screen, and "
                     "%d Esc keys did not make it return\n",
                     kEscapeKeys);
        // The plug-in is on the stack and will never return: nothing may unwind through it.
        ending::runCleanup();
        ending::exitNow(3);
    }
    ++escapes_;
    m.keyboard().press(key::Esc);
}

void TerminalInput::activity(bool look) {
    static_assert(kCallsPerClockRead > 0);
    if (!look && ++calls_ % kCallsPerClockRead != 0) return;
    Clock::time_point t = now_();
    try {
        if (look && !ended_ && t - checked_ >= kCheckInterval) {
            checked_ = t;
            while (auto event = source_.poll()) deliver(*event);
        }
        if (t - painted_ >= kPaintInterval) {
            painted_ = t;
            source_.paint();
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

bool TerminalInput::breakRequested() {
    try {
        // Whatever arrived is taken: the key that stops a running debuggee is not the plug-in's.
        if (source_.poll()) return true;
        source_.paint();
    } catch (const std::exception&) {
        // The terminal's failure shows at its next wait for input.
    }
    return false;
}

}  // namespace zqhost
