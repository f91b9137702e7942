/*
 * Answers mouse interrupts from a queue of states that the host fills. interrupt() notifies the
 * activity first, then lets serve() update the registers and the driver's state, and last breaks
 * the keyboard's wait and logs the call unless it was a poll with nothing new.
 */
#include "machine/mouse.h"

#include "machine/services.h"

namespace zqm {

void Mouse::interrupt(RegisterBlock& r) {
    uint16_t function = r.ax;
    bool poll = function == mouse::kGetPositionAndButtons;
    activity_.notify(poll);
    // Only polls that find nothing new leave a wait unbroken.
    bool fresh = serve(r);
    if (!poll || fresh) {
        keyboard_.breakWait();
        if (log_.active())
            log_.line("int33 AX=%04X -> AX=%04X BX=%04X CX=%04X DX=%04X", function, r.ax, r.bx,
                      r.cx, r.dx);
    }
}

bool Mouse::serve(RegisterBlock& r) {
    const InputRequest& request = activity_.request();
    if (!installed_) {
        // No driver behind the vector: the poll reads as no button down.
        if (r.ax == mouse::kGetPositionAndButtons) r.bx = r.cx = r.dx = 0;
        return false;
    }
    switch (r.ax) {
        case mouse::kShowCursor:
            // Shows beyond the matching hides do not count: after two hides it takes two shows to
            // get back to 0, and a third changes nothing.
            if (counter_ < 0) ++counter_;
            return false;
        case mouse::kHideCursor:
            --counter_;
            return false;
        case mouse::kGetPositionAndButtons: {
            // The request may queue a state, so the queue is looked at again afterwards. If it is
            // still empty, the last state is reported once more.
            if (queue_.empty() && state_.buttons != 0 && request) request();
            bool fresh = !queue_.empty();
            if (fresh) {
                state_ = queue_.front();
                queue_.pop_front();
            }
            r.bx = state_.buttons;
            r.cx = state_.x;
            r.dx = state_.y;
            return fresh;
        }
        default:
            return false;
    }
}

void Mouse::clear() {
    installed_ = true;
    counter_ = 0;
    state_ = {};
    queue_.clear();
}

}  // namespace zqm
