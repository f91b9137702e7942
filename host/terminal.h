// The user's terminal, owned for the whole interactive run: raw input with no echo, the
// alternate screen, mouse reports and the keyboard modes that let Ctrl-Enter through, and the
// machine's 80x25 video memory drawn into it with ncursesw.
//
// Every mode set here is undone on every way out: a normal return, an exception unwinding
// past the owner, exit(), and the signals that end or stop the process. While the terminal is
// owned, standard error (when it is this terminal) goes to a file, so that what a failing
// plug-in writes there (an assertion) is shown once the terminal is back to normal.
#pragma once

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
    // cursor; on a terminal smaller than 80x25, a request to enlarge it.
    void paint();

    // Paints, then blocks until a key or mouse event arrives. Input while the terminal is too
    // small is dropped. nullopt when the terminal's input has ended.
    std::optional<TermEvent> next() override;
    bool inputWaiting() override;

    // Gives the terminal back as it was found, with pending input drained. Safe to call again.
    void release() override;

  private:
    Terminal() = default;
    bool setUp(std::string& error);
    // Waits up to `timeoutMs` (-1: for ever) for bytes or a signal's notice; true when bytes
    // were added to the input.
    bool readInput(int timeoutMs);
    void handleNotices();
    void resize();
    void paintTooSmall();

    void* screen_ = nullptr;  // ncurses SCREEN
    void* out_ = nullptr;     // FILE* of the terminal for ncurses
    void* in_ = nullptr;
    std::string bytes_;  // input not yet decoded
    bool ended_ = false;
    bool tooSmall_ = false;
    bool brightBackgrounds_ = false;
    int colourLevel_ = 0;  // 16, 8 or 0 (no colours)
    int cursorShown_ = -1;
    CursorForm cursorForm_ = CursorForm::Hidden;
    bool formSent_ = false;
    ScreenDiff diff_;
};

}  // namespace zqhost
