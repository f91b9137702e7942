// The terminal as the debugger's keyboard, mouse and screen. Whatever the plug-in is doing,
// keys that have arrived go into the BIOS keyboard buffer (those it has no room for wait in
// the machine's hold and follow as it drains) and mouse reports to the driver, as a PC's
// interrupts put them there: the host takes them in at the plug-in's looks at the
// keyboard and mouse, at most once per check interval, and blocks on the terminal only while
// the plug-in waits. The screen is brought up to date at every wait and at least once per
// paint interval while the plug-in works. Outside the plug-in each key goes to the debugger as
// a key press (host/session.h).
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "host/common/frontend.h"
#include "host/terminal/termkeys.h"
#include "machine/mouse.h"

namespace zqhost {

// Where terminal events come from (the terminal itself, or a test's list).
class TermEventSource {
  public:
    virtual ~TermEventSource() = default;
    // The next key or mouse event; shows the machine's screen and blocks while none has
    // arrived. nullopt once the terminal has no more input to give.
    virtual std::optional<TermEvent> next() = 0;
    // next(), or an event of Kind::None as soon as `peerFd` (a peer the session follows, such
    // as a QMP monitor) is readable, whichever comes first.
    virtual std::optional<TermEvent> nextOrPeer(int peerFd) {
        (void)peerFd;
        return next();
    }
    // The next event that has already arrived, without blocking; nullopt when there is none
    // (yet, or any more).
    virtual std::optional<TermEvent> poll() = 0;
    // Brings the terminal up to date with video memory.
    virtual void paint() = 0;
    // Hands the terminal back before the process ends without unwinding.
    virtual void release() = 0;
    // Draws the whole screen again, whatever the terminal shows now (the repaint key).
    virtual void repaintAll() {}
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

// The plug-in's waits and looks, served from the terminal.
class TerminalInput : public InputFrontEnd {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr int kEscapeKeys = 64;
    // How often a look may ask the terminal for input, and how long the screen may lag behind
    // video memory while the plug-in works without waiting.
    static constexpr auto kCheckInterval = std::chrono::milliseconds(1);
    static constexpr auto kPaintInterval = std::chrono::milliseconds(50);

    // `holding` tells whether the plug-in holds the screen (none: it always does); `now` is the
    // clock the intervals are measured with.
    TerminalInput(TermEventSource& source, MouseTracker& mouse,
                  std::function<bool()> holding = nullptr, Now now = &Clock::now);

    // Paints, blocks until an event arrives, and puts it and every event that arrived with it
    // into the machine. When the terminal has gone (or the user asked to quit), Esc keys, one
    // per wait, then the process ends with status 3, as a script's end does.
    void waitForInput() override;
    // Any key or mouse event stops a running debuggee; it is taken.
    bool breakRequested() override;

    // A platform call of the plug-in (`look`: at the keyboard or mouse). Never blocks.
    void activity(bool look);

    // The user asked to quit while the plug-in held the screen (see TermEvent::Kind::Quit).
    bool quitRequested() const { return quit_; }
    void requestQuit() { quit_ = true; }

  private:
    // One event into the machine; false when it gives the machine nothing.
    bool deliver(const TermEvent& event);
    [[noreturn]] void fail(const char* what);

    TermEventSource& source_;
    MouseTracker& mouse_;
    std::function<bool()> holding_;
    Now now_;
    Clock::time_point checked_{};
    Clock::time_point painted_{};
    bool ended_ = false;
    bool quit_ = false;
    unsigned calls_ = 0;
    int escapes_ = 0;
};

}  // namespace zqhost
