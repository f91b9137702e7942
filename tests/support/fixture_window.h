// A small window that stands in for the plug-in's own where a test drives the toolkit: the
// scenario fixture plug-in's pop-up and the script input tests. It shows "row N" and repaints
// its body on Down, reads its keys through eventPending and getEvent (dropping typed-ahead keys
// before each read, as the selector list does, when asked to), opens a help window on F1,
// ignores Esc from Ctrl-S on, and on Ctrl-N starts a piece of work that looks at the keyboard
// once every 500 steps and stops at Esc, as the byte search does. Esc closes it.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "ui/console.h"
#include "ui/helpwin.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace zqtest {

class FixtureWindow : public zquser::UiWindow {
  public:
    explicit FixtureWindow(bool dropTypeahead)
        : UiWindow({10, 5, 50, 15}, " Fixture "), dropTypeahead_(dropTypeahead) {
        flags = zquser::wfNoWrap;
        setFrameStyle(1);
        draw(flags, 0x30, 0x3F);
    }

    int paintContents(int) override {
        zquser::console().gotoXY(1, 1);
        zquser::console().writeFormatted("row %d", row);
        return 1;
    }

    void run() {
        for (;;) {
            if (dropTypeahead_) {
                while (eventPending()) getEvent();
            }
            uint16_t key = getEvent();
            if (key == zquser::KEY_ESC && !stubborn) return;
            ++keysRead;
            if (key == zquser::KEY_DOWN) {
                ++row;
                refresh(0);
            } else if (key == zquser::KEY_F1) {
                zquser::UiHelpWindow help(" Fixture help", " Help ", 4, 40);
            } else if (key == zquser::KEY_CTRL_S) {
                stubborn = true;
            } else if (key == zquser::KEY_CTRL_N) {
                work();
            }
        }
    }

    void work() {
        for (int step = 0; step < 2000; ++step) {
            zqm::machine().notePlatformCall();  // the bytes it examines
            if (step % 500 == 0 && keyAvailable() && readKey() == zquser::KEY_ESC) {
                cancelledAt = step;
                return;
            }
        }
    }

    int row = 0;
    int keysRead = 0;
    int cancelledAt = -1;
    bool stubborn = false;

  private:
    bool dropTypeahead_;
};

}  // namespace zqtest
