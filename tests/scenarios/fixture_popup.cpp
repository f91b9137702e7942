// The pop-up of the scenario fixture plug-in: the whole system, with this window in place of
// the Selector Window, so that zqhost scenarios can drive the toolkit's windows. It reads its
// keys the way the selector list does (typed-ahead keys dropped before each read, through
// eventPending and getEvent) and repaints its body on Down.
#include <cstdint>

#include "selector/uisel.h"
#include "ui/console.h"
#include "ui/helpwin.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace zquser {
namespace {

class FixtureWindow : public UiWindow {
  public:
    FixtureWindow() : UiWindow({10, 5, 50, 15}, " Fixture ") {}

    int paintContents(int) override {
        console().gotoXY(1, 1);
        console().writeFormatted("row %d", row);
        return 1;
    }

    void run() {
        for (;;) {
            while (eventPending()) getEvent();
            uint16_t key = getEvent();
            if (key == KEY_ESC && !stubborn) return;
            if (key == KEY_DOWN) {
                ++row;
                refresh(0);
            } else if (key == KEY_F1) {
                UiHelpWindow help(" Fixture help", " Help ", 4, 40);
            } else if (key == KEY_CTRL_S) {
                stubborn = true;  // from now on Esc does not close it
            }
        }
    }

    int row = 0;
    bool stubborn = false;
};

}  // namespace

void runSelectorPopup(uint32_t) {
    int x = console().whereX(), y = console().whereY();
    auto* window = new FixtureWindow;
    window->flags = wfNoWrap;
    window->setFrameStyle(1);
    window->draw(window->flags, 0x30, 0x3F);
    window->run();
    delete window;
    console().setWindow(1, 1, 80, 25);
    console().gotoXY(x, y);
}

}  // namespace zquser
