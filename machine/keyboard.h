// The BIOS keyboard service (INT 16h functions 00h and 01h) over a key buffer that the host
// fills. The buffer holds 15 keys, as the BIOS's does; a key that finds it full is dropped and
// the speaker beeps.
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

    size_t buffered() const { return buffer_.size(); }
    // Keys dropped for a full buffer since the machine was reset.
    unsigned dropped() const { return dropped_; }
    size_t pendingKeys() const { return pending_.size(); }
    // Takes the oldest key out of the buffer, or else the oldest pending one; false when there
    // is none (the debugger reading what the program left behind).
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

    Video& video_;
    PlatformLog& log_;
    Activity& activity_;
    std::deque<uint16_t> buffer_;
    std::deque<uint16_t> pending_;
    bool lookedEmpty_ = false;
    uint32_t videoWritesSeen_ = 0;
    unsigned dropped_ = 0;
};

}  // namespace zqm
