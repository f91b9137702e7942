// The BIOS keyboard service (INT 16h functions 00h and 01h) over a key buffer that the host
// fills. The buffer holds 15 keys, as the BIOS's does; a key that finds it full is dropped and
// the speaker beeps. Keys typed at a terminal that find it full are held instead, outside the
// buffer, and go into it as it drains: a paste is taken whole, while the program still sees a
// buffer of 15 keys.
//
// The host is asked for input only when the program is waiting: when function 01h finds the
// buffer empty a second time with nothing but mouse polls since the first look and no write to
// the screen (a program that changes the screen between its looks is at work). A single look
// (a drain of typed-ahead keys, a long search glancing at the keyboard) never waits, so a
// script or a terminal can feed a program that busy-polls without the host spinning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "machine/activity.h"
#include "machine/platformlog.h"
#include "machine/registers.h"
#include "machine/video.h"

namespace zqm {

class Keyboard {
  public:
    static constexpr size_t kCapacity = 15;
    // How many typed keys are held beyond the buffer; past that a key is dropped with a beep.
    static constexpr size_t kHoldMost = 4096;

    // `video` beeps for a key that finds the buffer full, and its writes tell a program at work
    // from one that waits; `activity` is the host, asked for input when the program waits.
    Keyboard(Video& video, PlatformLog& log, Activity& activity)
        : video_(video), log_(log), activity_(activity) {}
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // A key in the buffer at once (the keyboard interrupt); false when the buffer was full and
    // the key was dropped with a beep.
    bool press(uint16_t key);
    // A key pressed while the program is busy: it enters the buffer at the program's next
    // look at the keyboard, one such key per look.
    void pressPending(uint16_t key) { pending_.push_back(key); }
    // A key typed at a terminal: into the buffer when it has room and no key is held before it,
    // else held, in order, and moved into the buffer as the buffer drains (at every call of
    // the keyboard service and every take). A held key is typed ahead like one in the buffer:
    // a program that drains the buffer drains the held keys with it. False when kHoldMost keys
    // were held already and this one was dropped with a beep.
    bool type(uint16_t key);

    size_t buffered() const { return buffer_.size(); }
    size_t held() const { return held_.size(); }
    // Keys dropped for a full buffer (or a full hold) since the machine was reset.
    unsigned dropped() const { return dropped_; }
    size_t pendingKeys() const { return pending_.size(); }
    // Takes the oldest key out of the buffer (topped up from the held keys), or else the oldest
    // pending one; false when there is none (the debugger reading what the program left
    // behind).
    bool take(uint16_t& key);

    // INT 16h. Without an input request from the host function 00h never blocks: it then
    // answers AX = 0. Looks that find a key, and reads, are logged.
    void interrupt(RegisterBlock& r);

    // A platform call other than a mouse poll that found nothing new: the next empty look is
    // a first look again.
    void breakWait() { lookedEmpty_ = false; }
    bool waiting() const { return lookedEmpty_; }

    void clear();

  private:
    void serve(RegisterBlock& r);
    void admitPending();
    void admitHeld();

    Video& video_;
    PlatformLog& log_;
    Activity& activity_;
    std::deque<uint16_t> buffer_;
    std::deque<uint16_t> pending_;
    std::deque<uint16_t> held_;
    bool lookedEmpty_ = false;
    uint32_t videoWritesSeen_ = 0;
    unsigned dropped_ = 0;
};

}  // namespace zqm
