// The search's turning indicator in a window's frame, in-process on the machine's screen.
#include "dump/spinner.h"

#include <gtest/gtest.h>

#include "tests/support/screen_fixture.h"
#include "tests/support/test_window.h"
#include "ui/console.h"

namespace {

class SpinnerTest : public zqtest::ScreenFixture {};

// Each turn writes the frame's second cell and nothing else: the console stays in the window
// with its cursor where it was, at the first turn (which saves the cell) and at every later
// one.
TEST_F(SpinnerTest, TheIndicatorTurnsInTheFrameAndLeavesTheConsoleInItsWindow) {
    zqtest::TestWindow window({10, 5, 40, 15}, " W ");
    window.open();
    zquser::UiSpinner spinner(&window);
    zquser::TextConsole& con = zquser::console();
    const uint16_t frameCell = zqtest::cellAt(11, 5);
    const auto screenBefore = zqtest::screenCells();
    con.setWindow(window.client);
    con.gotoXY(3, 2);
    zquser::spinnerIndex = 0;
    for (int turn = 0; turn < 6; ++turn) {
        spinner.step(true);
        EXPECT_EQ(zqtest::charAt(11, 5), static_cast<uint8_t>(zquser::kSpinnerChars[turn % 4]));
        EXPECT_EQ(con.window(), window.client);
        EXPECT_EQ(con.whereX(), 3);
        EXPECT_EQ(con.whereY(), 2);
    }
    spinner.step(false);
    EXPECT_EQ(zqtest::charAt(11, 5), static_cast<uint8_t>(zquser::kSpinnerChars[2]));
    spinner.erase();
    EXPECT_EQ(zqtest::cellAt(11, 5), frameCell);
    EXPECT_EQ(zqtest::screenCells(), screenBefore);
}

}  // namespace
