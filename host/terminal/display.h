// The machine's 80x25 video memory drawn into the terminal with ncursesw: the colours the
// terminal offers, only the cells that changed since the last paint, the hardware cursor's
// place and form, the bell for the machine's beeps, and on a terminal smaller than 80x25 a
// request to enlarge it.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "host/terminal/termpaint.h"

struct screen;  // ncurses' SCREEN

namespace zqhost {

class Display {
  public:
    // curses on terminal `fd`, in raw mode with the colours set up. Throws TerminalError when
    // the terminal's type cannot be used.
    static std::unique_ptr<Display> open(int fd);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // A capability string of the terminal's type (empty: it has none).
    static std::string capability(const char* name);

    // Draws what changed in video memory and the hardware cursor, and rings the bell for the
    // machine's beeps; on a terminal smaller than 80x25, the request to enlarge it.
    void paint();
    // The terminal's size read again; the next paint draws everything.
    void resize();
    // The terminal shows its own cursor again (after a stop) and forgot the form it was given.
    void forgetCursor();
    bool tooSmall() const { return tooSmall_; }
    // curses out of the screen (it stays set up, for the destructor).
    void end();

  private:
    Display() = default;
    void paintTooSmall();
    void ringBeeps();
    // The count of keys the full keyboard buffer dropped, on the status line for a few
    // seconds: the bell alone does not say that typed-ahead keys are lost. Before the cells
    // are drawn, whether the notice is (still) up; after them, the notice over them.
    void updateDroppedNotice();
    void drawDroppedNotice();
    // The colour pair of a combination (background * colours + foreground).
    short pairFor(int combination) const;

    int fd_ = -1;
    screen* screen_ = nullptr;
    FILE* out_ = nullptr;  // the terminal for curses
    FILE* in_ = nullptr;
    unsigned beeps_ = 0;         // the machine's beeps rung so far
    unsigned droppedSeen_ = 0;   // the machine's dropped keys counted so far
    unsigned droppedShown_ = 0;  // the count the notice shows
    bool noticeUp_ = false;
    std::chrono::steady_clock::time_point noticeUntil_;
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
