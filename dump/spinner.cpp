#include "dump/spinner.h"

#include "ui/console.h"
#include "ui/uiwin.h"

namespace zquser {

const char kSpinnerChars[5] = "\\|/-";
int8_t spinnerIndex = 0;

void UiSpinner::step(bool forward) {
    TextConsole& con = console();
    int x = con.whereX();
    int y = con.whereY();
    con.setWindow(window->outer);
    con.gotoXY(2, 1);
    if (savedCell == 0) savedCell = readCellAt(2, 1);
    con.writeChar(kSpinnerChars[spinnerIndex]);
    if (forward)
        spinnerIndex = static_cast<int8_t>(spinnerIndex == 3 ? 0 : spinnerIndex + 1);
    else
        spinnerIndex = static_cast<int8_t>(spinnerIndex == 0 ? 3 : spinnerIndex - 1);
    con.setWindow(window->client);
    con.gotoXY(x, y);
}

void UiSpinner::erase() {
    console().setWindow(window->outer);
    if (savedCell != 0) writeCellAt(2, 1, savedCell);
    savedCell = 0;
}

}  // namespace zquser
