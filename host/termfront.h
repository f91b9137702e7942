// The terminal as the debugger's input: the same two paths the script takes. Outside the
// plug-in each key goes to the debugger as a key press; while the plug-in holds the screen,
// each of its waits gets one event from the terminal, and only a wait blocks.
#pragma once

#include <optional>

#include "host/debugger.h"
#include "host/input.h"
#include "host/termkeys.h"
#include "machine/mouse.h"

namespace zqhost {

// Where terminal events come from (the terminal itself, or a test's list).
class TermEventSource {
  public:
    virtual ~TermEventSource() = default;
    // The next key or mouse event; shows the machine's screen and blocks while none has
    // arrived. nullopt once the terminal has no more input to give.
    virtual std::optional<TermEvent> next() = 0;
    // Whether input (or its end) is there for next() to give now; shows the screen, never
    // blocks.
    virtual bool inputWaiting() { return true; }
    // Hands the terminal back before the process ends without unwinding.
    virtual void release() = 0;
};

// Terminal mouse reports as the driver's button states. A press beside the 80x25 screen (on a
// larger terminal) is nobody's and is dropped with its release; a button that went down on
// the screen is let go at the nearest cell, wherever it is released, so it is never left held.
class MouseTracker {
  public:
    std::optional<zqm::MouseState> translate(const TermEvent& event);
    bool buttonDown() const { return down_; }

  private:
    bool down_ = false;
};

// The plug-in's waits, served from the terminal.
class TerminalInput : public InputFrontEnd {
  public:
    static constexpr int kEscapeKeys = 64;

    TerminalInput(TermEventSource& source, MouseTracker& mouse) : source_(source), mouse_(mouse) {}

    // One event into the machine: a key into the keyboard buffer, a mouse state into the
    // driver's queue. When the terminal has gone, Esc keys, one per wait, then the process
    // ends with status 3, as a script's end does.
    void waitForInput() override;
    // Any key or mouse event stops a running debuggee; it is taken.
    bool breakRequested() override;

  private:
    TermEventSource& source_;
    MouseTracker& mouse_;
    int escapes_ = 0;
};

// The interactive session: the debugger's start, every key until F10 or Alt-X (or the end of
// the terminal's input), then its finish. Returns the exit status.
int runTerminalSession(Debugger& debugger, TermEventSource& source);

}  // namespace zqhost
