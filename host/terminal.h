// The user's terminal, owned for the whole interactive run: raw input with no echo, the
// alternate screen, mouse reports and the keyboard modes that let Ctrl-Enter through, and the
// machine's 80x25 video memory drawn into it with ncursesw.
//
// Every mode set here is undone on every way out: a normal return, an exception unwinding
// past the owner, exit(), and the signals that end or stop the process. While the terminal is
// owned, standard error (when it is this terminal) goes to a file, so that what a failing
// plug-in writes there (an assertion) is shown once the terminal is back to normal.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/termfront.h"
#include "host/termpaint.h"

namespace zqhost {

class Terminal : public TermEventSource {
  public:
    // The process's terminal, set up; nullptr and `error` when there is none or it cannot be
    // used. Only one may exist at a time.
    static std::unique_ptr<Terminal> open(std::string& error);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Draws the cells of video memory that changed since the last paint and the hardware
    // cursor, and rings the bell for the machine's beeps; on a terminal smaller than 80x25, a
    // request to enlarge it.
    void paint() override;

    // Paints, then blocks until a key or mouse event arrives. Input while the terminal is too
    // small is dropped, but for F10 and Alt-X, which ask to quit. nullopt when the terminal's
    // input has ended.
    std::optional<TermEvent> next() override;
    // The same without painting or blocking: what has arrived, or nullopt. A lone ESC becomes
    // the Esc key once the escape delay has passed without the rest of a sequence. A resize or
    // a continue after a stop repaints the whole screen at once.
    std::optional<TermEvent> poll() override;

    // Gives the terminal back as it was found, with pending input drained. Safe to call again.
    void release() override;

  private:
    Terminal() = default;
    bool setUp(std::string& error);
    // Waits up to `timeoutMs` (-1: for ever) for bytes or a signal's notice; true when bytes
    // were added to the input.
    bool readInput(int timeoutMs);
    // The first complete event in the input; with `delayOver`, an unfinished sequence is
    // decoded as it is. Sets incomplete_ when it stopped at one.
    std::optional<TermEvent> decode(bool delayOver);
    void handleNotices();
    void resize();
    void paintTooSmall();
    void ringBeeps();
    // The colour pair of a combination (background * colours + foreground).
    short pairFor(int combination) const;

    void* screen_ = nullptr;  // ncurses SCREEN
    void* out_ = nullptr;     // FILE* of the terminal for ncurses
    void* in_ = nullptr;
    std::string bytes_;  // input not yet decoded
    bool incomplete_ = false;
    std::chrono::steady_clock::time_point lastBytes_{};  // when input last arrived
    bool noticed_ = false;                               // a resize or continue to show
    unsigned beeps_ = 0;                                 // the machine's beeps rung so far
    bool ended_ = false;
    bool tooSmall_ = false;
    bool brightBackgrounds_ = false;
    int colourLevel_ = 0;    // 16, 8 or 0 (no colours)
    bool pairZero_ = false;  // one combination is pair 0
    int cursorShown_ = -1;
    CursorForm cursorForm_ = CursorForm::Hidden;
    bool formSent_ = false;
    ScreenDiff diff_;
};

}  // namespace zqhost
