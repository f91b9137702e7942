/*
 * Feeds terminal events to the debugger and to the plug-in it runs, both drawing on one event
 * source. The session loop hands keys to the debugger, while TerminalInput, registered before the
 * debugger starts, pulls from the same source whenever the plug-in waits. They share one
 * MouseTracker, so a button pressed under one and released under the other still pairs up.
 */
#include "host/termfront.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "host/keys.h"
#include "machine/machine.h"

namespace zqhost {

std::optional<zqm::MouseState> MouseTracker::translate(const TermEvent& e) {
    bool inside = e.x >= 1 && e.x <= zqm::kScreenColumns && e.y >= 1 && e.y <= zqm::kScreenRows;
    // With no button down only a press on the screen passes: a press at column 81 leaves down_
    // false, so its release is dropped too. After a press at column 80, a release at column 95 is
    // reported at column 80.
    if (!down_ && (!inside || !e.pressed)) return std::nullopt;
    down_ = e.pressed;
    int x = std::clamp(e.x, 1, zqm::kScreenColumns);
    int y = std::clamp(e.y, 1, zqm::kScreenRows);
    return zqm::mouseAtCell(x, y, e.pressed ? 1 : 0);
}

void TerminalInput::waitForInput() {
    auto& m = zqm::machine();
    for (;;) {
        std::optional<TermEvent> event;
        try {
            event = source_.next();
        } catch (const std::exception& e) {
            // Nothing may unwind through the plug-in, which is on the stack.
            source_.release();
            std::fprintf(stderr, "zqhost: %s\n", e.what());
            std::fflush(nullptr);
            std::_Exit(1);
        }
        if (!event) break;
        if (event->kind == TermEvent::Kind::Key) {
            m.keyboard().press(event->key);
            return;
        }
        if (event->kind == TermEvent::Kind::Mouse) {
            // A mouse event that translates to nothing does not end the wait; the loop asks for
            // another.
            if (auto state = mouse_.translate(*event)) {
                m.mouse().queue(*state);
                return;
            }
        }
    }
    // The count is not reset between waits: once events have run out, 64 waits each return with an
    // Esc and the 65th ends the process.
    if (escapes_ == kEscapeKeys) {
        source_.release();
        std::fprintf(stderr,
                     "zqhost: the terminal's input ended while the plug-in held the screen, and "
                     "%d Esc keys did not make it return\n",
                     kEscapeKeys);
        // The plug-in is on the stack and will never return: nothing may unwind through it.
        std::fflush(nullptr);
        std::_Exit(3);
    }
    ++escapes_;
    m.keyboard().press(key::Esc);
}

bool TerminalInput::breakRequested() {
    // Asked first because next() would block, and the debuggee is still running.
    if (!source_.inputWaiting()) return false;
    try {
        source_.next();
    } catch (const std::exception&) {
        // The terminal's failure shows at its next wait for input.
    }
    return true;
}

int runTerminalSession(Debugger& debugger, TermEventSource& source) {
    MouseTracker mouse;
    TerminalInput input(source, mouse);
    debugger.setFrontEnd(&input);
    debugger.start();
    while (!debugger.quitRequested()) {
        std::optional<TermEvent> event = source.next();
        if (!event) break;
        if (event->kind == TermEvent::Kind::Key) {
            debugger.key(event->key);
        } else if (event->kind == TermEvent::Kind::Mouse) {
            // The debugger's own screen does nothing with the mouse; the driver just follows.
            if (auto state = mouse.translate(*event)) zqm::machine().mouse().setState(*state);
        }
    }
    debugger.finish();
    debugger.setFrontEnd(nullptr);
    return 0;
}

}  // namespace zqhost
