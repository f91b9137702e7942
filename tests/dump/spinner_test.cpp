// The search's turning indicator in a window's frame, in-process on the machine's screen.
#include "dump/spinner.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/platform.h"
#include "tests/support/cases.h"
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

// stepAgain against step from the same start: where the console was left in the window with
// its cursor, or not (a cursor outside the client, the console in another window), each turn
// of either leaves the same screen, console window and cursor.
struct AgainCase {
    const char* name;
    zquser::UiRect consoleWindow;  // before the first turn; the client when empty
    int x, y;                      // the cursor in it
};

class SpinnerAgain : public SpinnerTest, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(SpinnerAgain, TurnsAsStepDoesFromAnyStart) {
    const auto& c = GetParam();
    struct Run {
        std::vector<uint16_t> screen;
        zquser::UiRect window;
        int column, row;
    };
    auto turns = [&](bool again) {
        zqtest::TestWindow window({10, 5, 40, 15}, " W ");
        window.open();
        zquser::UiSpinner spinner(&window);
        zquser::TextConsole& con = zquser::console();
        con.setWindow(c.consoleWindow.width() > 0 ? c.consoleWindow : window.client);
        con.gotoXY(c.x, c.y);
        zquser::spinnerIndex = 1;
        std::vector<Run> runs;
        for (int turn = 0; turn < 6; ++turn) {
            if (again && turn > 0) {
                spinner.stepAgain(true);
            } else {
                spinner.step(true);
            }
            runs.push_back({zqtest::screenCells(), con.window(), zquser::platform::cursorColumn(),
                            zquser::platform::cursorRow()});
        }
        spinner.erase();
        runs.push_back({zqtest::screenCells(), con.window(), zquser::platform::cursorColumn(),
                        zquser::platform::cursorRow()});
        return runs;
    };
    auto stepped = turns(false);
    auto again = turns(true);
    ASSERT_EQ(stepped.size(), again.size());
    for (size_t i = 0; i < stepped.size(); ++i) {
        EXPECT_EQ(again[i].screen, stepped[i].screen) << "turn " << i;
        EXPECT_EQ(again[i].window, stepped[i].window) << "turn " << i;
        EXPECT_EQ(again[i].column, stepped[i].column) << "turn " << i;
        EXPECT_EQ(again[i].row, stepped[i].row) << "turn " << i;
    }
}

// stepsAgain(count) against count calls of stepAgain after a first step, forward and back:
// the same screen, console window, cursor and place in the turn.
TEST_P(SpinnerAgain, ManyTurnsInOneLeaveWhatAsManyOneByOneLeave) {
    const auto& c = GetParam();
    struct Run {
        std::vector<uint16_t> screen;
        zquser::UiRect window;
        int column, row;
        int8_t index;
    };
    auto turns = [&](uint64_t count, bool forward, bool together) {
        zqtest::TestWindow window({10, 5, 40, 15}, " W ");
        window.open();
        zquser::UiSpinner spinner(&window);
        zquser::TextConsole& con = zquser::console();
        con.setWindow(c.consoleWindow.width() > 0 ? c.consoleWindow : window.client);
        con.gotoXY(c.x, c.y);
        zquser::spinnerIndex = 2;
        spinner.step(forward);
        if (together) {
            spinner.stepsAgain(forward, count);
        } else {
            for (uint64_t i = 0; i < count; ++i) spinner.stepAgain(forward);
        }
        Run run{zqtest::screenCells(), con.window(), zquser::platform::cursorColumn(),
                zquser::platform::cursorRow(), zquser::spinnerIndex};
        spinner.erase();
        return run;
    };
    for (uint64_t count : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 100003u}) {
        for (bool forward : {true, false}) {
            Run one = turns(count, forward, false);
            Run many = turns(count, forward, true);
            SCOPED_TRACE(testing::Message() << count << (forward ? " forward" : " back"));
            EXPECT_EQ(many.screen, one.screen);
            EXPECT_EQ(many.window, one.window);
            EXPECT_EQ(many.column, one.column);
            EXPECT_EQ(many.row, one.row);
            EXPECT_EQ(many.index, one.index);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SpinnerAgain,
    ::testing::Values(AgainCase{"InTheClient", {}, 3, 2},
                      AgainCase{"TheCursorOutsideTheClient", {1, 1, 80, 25}, 70, 20},
                      AgainCase{"TheConsoleInAnotherWindow", {2, 2, 30, 10}, 1, 1}),
    zqtest::RowName{});

}  // namespace
