#include "dump/spinner.h"

#include "base/programstate.h"
#include "ui/console.h"
#include "ui/uiwin.h"

namespace zquser {

const char kSpinnerChars[5] = "\\|/-";
int8_t spinnerIndex = 0;
ZQ_PROGRAM_STATE(spinnerIndex);

void UiSpinner::step(bool forward) {
    TextConsole& con = console();
    int x = con.whereX();
    int y = con.whereY();
    const UiRect& client = window->client;
    if (savedCell != 0 && con.window() == client && x >= 1 && y >= 1 && x <= client.width() &&
        y <= client.height() && window->outer.width() >= 2) {
        // A turn of a running search, which looks at the keyboard every 500 bytes: the frame
        // cell is covered already and the console is in the window with its cursor, where the
        // long way below would leave both, so only the cell is written.
        con.putChar(window->outer.x1 + 1, window->outer.y1, kSpinnerChars[spinnerIndex]);
        turn(forward);
        settled_ = true;
        return;
    }
    settled_ = false;
    con.setWindow(window->outer);
    con.gotoXY(2, 1);
    if (savedCell == 0) savedCell = readCellAt(2, 1);
    con.writeChar(kSpinnerChars[spinnerIndex]);
    turn(forward);
    con.setWindow(client);
    con.gotoXY(x, y);
}

void UiSpinner::stepAgain(bool forward) {
    if (!settled_ || savedCell == 0) {
        step(forward);
        return;
    }
    console().putChar(window->outer.x1 + 1, window->outer.y1, kSpinnerChars[spinnerIndex]);
    turn(forward);
}

void UiSpinner::stepsAgain(bool forward, uint64_t count) {
    if (count == 0) return;
    // The steps before the last only turn: their characters would be written over at once.
    auto before = static_cast<int>((count - 1) % 4);
    int index = spinnerIndex + (forward ? before : 4 - before);
    spinnerIndex = static_cast<int8_t>(index % 4);
    stepAgain(forward);
}

void UiSpinner::turn(bool forward) {
    if (forward)
        spinnerIndex = static_cast<int8_t>(spinnerIndex == 3 ? 0 : spinnerIndex + 1);
    else
        spinnerIndex = static_cast<int8_t>(spinnerIndex == 0 ? 3 : spinnerIndex - 1);
}

void UiSpinner::erase() {
    console().setWindow(window->outer);
    if (savedCell != 0) writeCellAt(2, 1, savedCell);
    savedCell = 0;
    settled_ = false;
}

}  // namespace zquser
