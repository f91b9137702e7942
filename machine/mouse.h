// The INT 33h mouse driver: functions 0001h (show cursor), 0002h (hide cursor) and 0003h
// (position and buttons), with positions in driver units, 8 per character cell.
//
// The host hands the driver mouse states in order; each call of 0003h sees the next one, so a
// click (press, then release) takes two polls. While a button is held and nothing new is
// queued, 0003h asks the host for input, so that a program waiting for the release does not
// spin for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "machine/activity.h"
#include "machine/keyboard.h"
#include "machine/platformlog.h"
#include "machine/registers.h"

namespace zqm {

struct MouseState {
    uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
    uint16_t x = 0;        // driver units
    uint16_t y = 0;
    bool operator==(const MouseState&) const = default;
};

// The driver units of the top-left corner of a 1-based screen cell.
inline constexpr MouseState mouseAtCell(int column, int row, uint16_t buttons) {
    return {buttons, static_cast<uint16_t>((column - 1) * 8), static_cast<uint16_t>((row - 1) * 8)};
}

class Mouse {
  public:
    // Calls that are not mere polls end the `keyboard`'s wait; `activity` is the host, asked
    // for input while a button is held.
    Mouse(Keyboard& keyboard, PlatformLog& log, Activity& activity)
        : keyboard_(keyboard), log_(log), activity_(activity) {}
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    // A machine without a mouse driver reports no button down.
    void setInstalled(bool installed) { installed_ = installed; }
    bool installed() const { return installed_; }

    // Seen by the next 0003h call that has not seen an earlier queued state.
    void queue(const MouseState& state) { queue_.push_back(state); }
    size_t queued() const { return queue_.size(); }
    // Now, without a poll (the host moving the mouse over its own screen).
    void setState(const MouseState& state) { state_ = state; }
    const MouseState& state() const { return state_; }

    // The driver's cursor counter: 0 shown, below 0 hidden.
    int cursorCounter() const { return counter_; }
    bool cursorVisible() const { return installed_ && counter_ == 0; }

    // INT 33h. Every call but a poll that finds nothing new (no queued state) ends a wait for
    // input, and is logged.
    void interrupt(RegisterBlock& r);

    void clear();

  private:
    // True when the call was a poll that found a queued state.
    bool serve(RegisterBlock& r);

    Keyboard& keyboard_;
    PlatformLog& log_;
    Activity& activity_;
    bool installed_ = true;
    int counter_ = 0;
    MouseState state_;
    std::deque<MouseState> queue_;
};

}  // namespace zqm
