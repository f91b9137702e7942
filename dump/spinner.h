// The small turning indicator a long search draws in its window's top frame line, so the user
// sees it is still at work. Every spinner shares one position in the turn, so each search's
// indicator goes on where the last one stopped.
#pragma once

#include <cstdint>

namespace zquser {

class UiWindow;

class UiSpinner {
  public:
    explicit UiSpinner(UiWindow* owner) : window(owner) {}

    // Shows the current character in the frame's second cell and turns one step.
    virtual void step(bool forward);
    // Puts back the frame cell the indicator covered.
    virtual void erase();
    // A step with nothing but the search between it and the last one (no key read, nothing
    // drawn): when that one found the console in the window with its cursor, so is it now, and
    // only the cell is written; else it is step().
    void stepAgain(bool forward);
    // `count` such steps in a row: the indicator turns as often, and only the last one's
    // character is written.
    void stepsAgain(bool forward, uint64_t count);

    UiWindow* window = nullptr;
    uint16_t savedCell = 0;  // 0 while nothing is covered

  private:
    static void turn(bool forward);
    bool settled_ = false;  // the last step found the console in the window with its cursor
};

// "\|/-" and where in it the next step starts.
extern const char kSpinnerChars[5];
extern int8_t spinnerIndex;

}  // namespace zquser
