#include "machine/mouse.h"

namespace zqm {

bool Mouse::interrupt(RegisterBlock& r, const InputRequest& request) {
    if (!installed_) {
        // No driver behind the vector: the poll reads as no button down.
        if (r.ax == 0x0003) r.bx = r.cx = r.dx = 0;
        return false;
    }
    switch (r.ax) {
        case 0x0001:
            if (counter_ < 0) ++counter_;
            return false;
        case 0x0002:
            --counter_;
            return false;
        case 0x0003: {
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
