// The pop-up of the scenario fixture plug-in: the whole system, with the fixture window in
// place of the Selector Window, so that zqhost scenarios can drive the toolkit's windows. It
// reads its keys the way the selector list does (typed-ahead keys dropped before each read).
#include <cstdint>

#include "selector/uisel.h"
#include "tests/support/fixture_window.h"
#include "ui/console.h"

namespace zquser {

void runSelectorPopup(uint32_t) {
    int x = console().whereX(), y = console().whereY();
    auto* window = new zqtest::FixtureWindow(true);
    window->run();
    delete window;
    console().setWindow(1, 1, 80, 25);
    console().gotoXY(x, y);
}

}  // namespace zquser
