#include "machine/keyboard.h"

#include "machine/services.h"

namespace zqm {

bool Keyboard::press(uint16_t key) {
    if (buffer_.size() >= kCapacity) {
        speaker_.beep();
        return false;
    }
    buffer_.push_back(key);
    return true;
}

void Keyboard::admitPending() {
    if (pending_.empty()) return;
    press(pending_.front());
    pending_.pop_front();
}

bool Keyboard::take(uint16_t& key) {
    admitPending();
    if (buffer_.empty()) return false;
    key = buffer_.front();
    buffer_.pop_front();
    return true;
}

void Keyboard::interrupt(RegisterBlock& r, const InputRequest& request) {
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
                r.flags &= ~kZeroFlag;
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
    lookedEmpty_ = false;
}

}  // namespace zqm
