// The user's terminal, owned for the whole interactive run: raw input with no echo, the
// alternate screen, mouse reports and the keyboard modes that let Ctrl-Enter through, and the
// machine's 80x25 video memory drawn into it.
//
// It is put together from four parts, each with one job: the signal guard (the modes undone
// on every way out: a normal return, an exception unwinding past the owner, exit(), and the
// signals that end or stop the process), the capture of standard error (what a failing
// plug-in writes there, an assertion, is shown once the terminal is back to normal), the
// display (painting) and the input source (bytes to events).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/common/errors.h"
#include "host/terminal/display.h"
#include "host/terminal/signalguard.h"
#include "host/terminal/stderrcapture.h"
#include "host/terminal/terminalinput.h"
#include "host/terminal/ttyinput.h"

namespace zqhost {

class Terminal : public TermEventSource {
  public:
    // The process's terminal, set up. Throws TerminalError when there is none or it cannot be
    // used; only one may exist at a time.
    static std::unique_ptr<Terminal> open();
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Draws the cells of video memory that changed since the last paint and the hardware
    // cursor, and rings the bell for the machine's beeps; on a terminal smaller than 80x25, a
    // request to enlarge it.
    void paint() override;
    void repaintAll() override;

    // Paints, then blocks until a key or mouse event arrives. Input while the terminal is too
    // small is dropped, but for F10 and Alt-X, which ask to quit. nullopt when the terminal's
    // input has ended.
    std::optional<TermEvent> next() override;
    std::optional<TermEvent> nextOrPeer(int peerFd) override;
    // The same without painting or blocking: what has arrived, or nullopt. A lone ESC becomes
    // the Esc key once the escape delay has passed without the rest of a sequence. A resize or
    // a continue after a stop repaints the whole screen at once.
    std::optional<TermEvent> poll() override;

    // Gives the terminal back as it was found, with pending input drained. Safe to call again.
    void release() override;

  private:
    // The terminal's own descriptor, closed last.
    struct Tty {
        int fd = -1;
        ~Tty();
    };

    Terminal() = default;
    // The input's next event as the screen lets it through.
    std::optional<TermEvent> decode(bool delayOver);
    // Quit, once, when zqhost is asked to end (ending.h).
    std::optional<TermEvent> endEvent();
    void handleNotices();

    Tty tty_;
    std::unique_ptr<SignalGuard> guard_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<StderrCapture> stderr_;
    std::unique_ptr<TtyInput> input_;
    bool noticed_ = false;  // a resize or continue to show
    bool endGiven_ = false;
};

}  // namespace zqhost
