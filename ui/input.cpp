// Input of UiObject and the mouse functions of the toolkit.
#include "ui/input.h"

#include "base/platform.h"
#include "base/programstate.h"
#include "ui/uiwin.h"

namespace zquser {

bool mouseClickPending = false;
ZQ_PROGRAM_STATE(mouseClickPending);
int16_t mouseColumn = 0;
ZQ_PROGRAM_STATE(mouseColumn);
int16_t mouseRow = 0;
ZQ_PROGRAM_STATE(mouseRow);

namespace {

platform::RegisterBlock mouseCall(uint16_t function) {
    platform::RegisterBlock r;
    r.ax = function;
    platform::int33(r);
    return r;
}

}  // namespace

void pollMouse() {
    platform::RegisterBlock r = mouseCall(platform::mouse::kGetPositionAndButtons);
    if (r.bx == 0) return;
    mouseClickPending = true;
    uint16_t held = r.bx;
    do {
        r = mouseCall(platform::mouse::kGetPositionAndButtons);
    } while (r.bx == held);
    mouseColumn = static_cast<int16_t>(r.cx / 8 + 1);
    mouseRow = static_cast<int16_t>(r.dx / 8 + 1);
}

void hideMouse() {
    mouseCall(platform::mouse::kHideCursor);
}

void showMouse() {
    mouseCall(platform::mouse::kShowCursor);
}

bool biosKeyAvailable() {
    platform::RegisterBlock r;
    r.ax = platform::bios::kKeyStatus << 8;
    platform::int16(r);
    return !r.zero();
}

uint16_t biosReadKey() {
    platform::RegisterBlock r;
    r.ax = platform::bios::kReadKey << 8;
    platform::int16(r);
    return r.ax;
}

bool UiObject::keyAvailable() {
    pollMouse();
    bool result = biosKeyAvailable();
    if (mouseClickPending) {
        // The outer rectangle, shadow included, is the window's; a click anywhere else is
        // thrown away.
        if (containsPoint(UiPoint(mouseColumn, mouseRow))) {
            result = true;
        } else {
            mouseClickPending = false;
        }
    }
    return result;
}

uint16_t UiObject::readKey() {
    while (!keyAvailable()) {
    }
    // A click takes precedence; a key waiting beside it stays for the next read.
    if (mouseClickPending) {
        mouseClickPending = false;
        return KEY_ESC;
    }
    return biosReadKey();
}

}  // namespace zquser
