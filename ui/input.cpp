// Input of UiObject and the mouse functions of the toolkit.
#include "ui/input.h"

#include "machine/machine.h"
#include "ui/uiwin.h"

namespace zquser {

bool mouseClickPending = false;
int16_t mouseColumn = 0;
int16_t mouseRow = 0;

namespace {

zqm::RegisterBlock mouseCall(uint16_t function) {
    zqm::RegisterBlock r;
    r.ax = function;
    zqm::machine().interrupt(0x33, r);
    return r;
}

}  // namespace

void pollMouse() {
    zqm::RegisterBlock r = mouseCall(0x0003);
    if (r.bx == 0) return;
    mouseClickPending = true;
    uint16_t held = r.bx;
    do {
        r = mouseCall(0x0003);
    } while (r.bx == held);
    mouseColumn = static_cast<int16_t>(r.cx / 8 + 1);
    mouseRow = static_cast<int16_t>(r.dx / 8 + 1);
}

void hideMouse() {
    mouseCall(0x0002);
}

void showMouse() {
    mouseCall(0x0001);
}

bool biosKeyAvailable() {
    zqm::RegisterBlock r;
    r.ax = 0x0100;
    zqm::machine().interrupt(0x16, r);
    return !r.zero();
}

uint16_t biosReadKey() {
    zqm::RegisterBlock r;
    r.ax = 0x0000;
    zqm::machine().interrupt(0x16, r);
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
