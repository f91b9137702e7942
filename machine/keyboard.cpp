#include "machine/keyboard.h"

#include "machine/services.h"

namespace zqm {

void Activity::platformCall() {
    keyboard_.breakWait();
    notify(false);
}

bool Keyboard::press(uint16_t key) {
    if (buffer_.size() >= kCapacity) {
        video_.beep();
        ++dropped_;
        return false;
    }
    buffer_.push_back(key);
    return true;
}

bool Keyboard::type(uint16_t key) {
    admitHeld();
    if (held_.empty() && buffer_.size() < kCapacity) {
        buffer_.push_back(key);
        return true;
    }
    if (held_.size() >= kHoldMost) {
        video_.beep();
        ++dropped_;
        return false;
    }
    held_.push_back(key);
    return true;
}

void Keyboard::admitHeld() {
    while (!held_.empty() && buffer_.size() < kCapacity) {
        buffer_.push_back(held_.front());
        held_.pop_front();
    }
}

void Keyboard::admitPending() {
    if (pending_.empty()) return;
    press(pending_.front());
    pending_.pop_front();
}

bool Keyboard::take(uint16_t& key) {
    admitHeld();
    admitPending();
    if (buffer_.empty()) return false;
    key = buffer_.front();
    buffer_.pop_front();
    return true;
}

void Keyboard::interrupt(RegisterBlock& r) {
    activity_.notify(true);
    // A program that wrote to the screen since its last look is at work, not waiting: a long
    // search turning its indicator between looks is never taken for a wait.
    if (video_.writes() != videoWritesSeen_) {
        videoWritesSeen_ = video_.writes();
        breakWait();
    }
    uint16_t function = r.ax;
    serve(r);
    // A look that finds no key is left out of the log (ZF set: nothing waiting).
    bool found = (function >> 8) != bios::kKeyStatus || !r.zero();
    if (found && log_.active())
        log_.line("int16 AX=%04X -> AX=%04X ZF=%d", function, r.ax, r.zero() ? 1 : 0);
}

void Keyboard::serve(RegisterBlock& r) {
    const InputRequest& request = activity_.request();
    // Whatever drained the buffer since the last call makes room for the held keys.
    admitHeld();
    switch (r.ax >> 8) {
        case bios::kKeyStatus: {
            admitPending();
            if (buffer_.empty()) {
                // Asked again with the buffer still empty: the program is waiting. After the
                // host has had its turn the look stays a wait, so a host that gave nothing
                // (keys still pending, a mouse click) is asked again at the next empty look.
                if (lookedEmpty_ && request) request();
                lookedEmpty_ = true;
            }
            if (buffer_.empty()) {
                r.flags |= kZeroFlag;
            } else {
                lookedEmpty_ = false;
                r.flags &= static_cast<uint16_t>(~kZeroFlag);
                r.ax = buffer_.front();
            }
            break;
        }
        case bios::kReadKey:
            lookedEmpty_ = false;
            admitPending();
            while (buffer_.empty()) {
                if (!request) {
                    r.ax = 0;
                    return;
                }
                request();
                admitPending();
            }
            r.ax = buffer_.front();
            buffer_.pop_front();
            break;
        default:
            // Functions the plug-in never uses leave the registers as they were.
            lookedEmpty_ = false;
            break;
    }
}

void Keyboard::clear() {
    buffer_.clear();
    pending_.clear();
    held_.clear();
    lookedEmpty_ = false;
    dropped_ = 0;
}

}  // namespace zqm
