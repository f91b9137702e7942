// Keyboard and mouse input of windows: clicks as Esc, clicks outside thrown away, the
// driver-unit mapping and the mouse cursor's hide count.
#include <gtest/gtest.h>

#include "tests/support/screen_fixture.h"
#include "tests/support/test_window.h"
#include "ui/input.h"

namespace {

using zqtest::TestWindow;
using namespace zquser;

class Input : public zqtest::ScreenFixture {
  protected:
    // References to the machine's own devices. Events queued through them directly are there
    // before the first poll, without the fixture's script.
    zqm::Keyboard& keyboard = zqm::machine().keyboard();
    zqm::Mouse& mouse = zqm::machine().mouse();
};

// Reading consumes the click, so the pending flag is false again, but the position of the click
// stays available in mouseColumn and mouseRow.
TEST_F(Input, ClickInsideReadsAsEsc) {
    TestWindow w({10, 5, 40, 15}, "I");
    w.open();
    click(20, 10);
    EXPECT_EQ(w.readKey(), KEY_ESC);
    EXPECT_FALSE(mouseClickPending);
    EXPECT_EQ(mouseColumn, 20);
    EXPECT_EQ(mouseRow, 10);
}

TEST_F(Input, ClickOnTheShadowCountsAsInside) {
    TestWindow w({10, 5, 40, 15}, "I");
    w.open();
    // The window's rectangle ends at (40, 15), and the shadow lies within it, so the test for
    // inside uses the full rectangle and not the visible frame.
    click(40, 15);
    EXPECT_EQ(w.readKey(), KEY_ESC);
    click(12, 15);  // the bottom row left of the shadow is still inside the rectangle
    EXPECT_EQ(w.readKey(), KEY_ESC);
}

// The position of the release decides. Column 60 is past the right edge at 40, so the click is
// dropped and readKey goes on waiting until the a arrives.
TEST_F(Input, PressInsideReleaseOutsideIsDiscarded) {
    TestWindow w({10, 5, 40, 15}, "I");
    w.open();
    drag(20, 10, 60, 10);
    key('a');
    EXPECT_EQ(w.readKey(), 'a');
    EXPECT_FALSE(mouseClickPending);
}

// The reverse of the test above: the button goes down outside, but the release at (20, 10) makes
// it a click inside.
TEST_F(Input, PressOutsideReleaseInsideCounts) {
    TestWindow w({10, 5, 40, 15}, "I");
    w.open();
    drag(60, 10, 20, 10);
    EXPECT_EQ(w.readKey(), KEY_ESC);
}

TEST_F(Input, ClickOutsideWhileAKeyWaitsLeavesTheKey) {
    TestWindow w({10, 5, 40, 15}, "I");
    w.open();
    keyboard.press(KEY_ENTER);
    mouse.queue(zqm::mouseAtCell(70, 20, 1));
    mouse.queue(zqm::mouseAtCell(70, 20, 0));
    // keyAvailable is enough to throw the outside click away, before any key is read. As Enter is
    // already buffered, readKey then returns without a single wait.
    EXPECT_TRUE(w.keyAvailable());
    EXPECT_FALSE(mouseClickPending);
    EXPECT_EQ(w.readKey(), KEY_ENTER);
    EXPECT_EQ(waits(), 0);
}

TEST_F(Input, ClickInsideTakesPrecedenceOverAWaitingKey) {
    TestWindow w({10, 5, 40, 15}, "I");
    w.open();
    keyboard.press('k');
    mouse.queue(zqm::mouseAtCell(11, 6, 1));
    mouse.queue(zqm::mouseAtCell(11, 6, 0));
    // The click is answered first and the k stays in the buffer for the next read, so neither
    // input is lost.
    EXPECT_EQ(w.readKey(), KEY_ESC);
    EXPECT_EQ(w.readKey(), 'k');
}

TEST_F(Input, ClickSurvivesIntoTheNextWindowUntilConsumed) {
    TestWindow w({10, 5, 40, 15}, "I");
    w.open();
    mouse.queue(zqm::mouseAtCell(20, 10, 1));
    mouse.queue(zqm::mouseAtCell(20, 10, 0));
    // Polling records the click without consuming it. The flag belongs to no window, so the next
    // one to read a key gets it, and (20, 10) lies inside both rectangles.
    pollMouse();
    EXPECT_TRUE(mouseClickPending);
    TestWindow inner({15, 8, 30, 12}, "J");
    inner.open();
    EXPECT_EQ(inner.readKey(), KEY_ESC);
}

TEST_F(Input, AnyButtonChangeEndsTheClick) {
    // Left held, then right pressed as well: the state changed, so the click is recorded
    // there, with the left button still down.
    mouse.queue(zqm::mouseAtCell(5, 5, 1));
    // The last number holds the buttons as bits, so 3 is left and right together. The recorded
    // position is the one where the state changed, (6, 7), not where the press began.
    mouse.queue(zqm::mouseAtCell(6, 7, 3));
    pollMouse();
    EXPECT_TRUE(mouseClickPending);
    EXPECT_EQ(mouseColumn, 6);
    EXPECT_EQ(mouseRow, 7);
    // No window has read this click, so the flag is cleared by hand before the last poll.
    mouseClickPending = false;
    mouse.queue(zqm::mouseAtCell(6, 7, 0));  // let go, so TearDown sees no held button
    pollMouse();
}

// Moving the mouse without a button must not touch the last click position, so 3 and 4 are still
// there after an event at (50, 20).
TEST_F(Input, WithoutAButtonDownTheStateIsLeftAlone) {
    mouseColumn = 3;
    mouseRow = 4;
    mouse.queue(zqm::mouseAtCell(50, 20, 0));
    pollMouse();
    EXPECT_FALSE(mouseClickPending);
    EXPECT_EQ(mouseColumn, 3);
    EXPECT_EQ(mouseRow, 4);
}

struct UnitCase {
    uint16_t x, y;
    int16_t column, row;
};

class DriverUnits : public Input, public ::testing::WithParamInterface<UnitCase> {};

// A cell is the driver unit divided by 8, rounded down, plus 1. Column 80 covers the units 632 to
// 639, and 316 / 8 gives 39, hence column 40.
TEST_P(DriverUnits, EightUnitsPerCell) {
    const UnitCase& c = GetParam();
    mouse.queue({1, c.x, c.y});
    mouse.queue({0, c.x, c.y});
    pollMouse();
    EXPECT_TRUE(mouseClickPending);
    EXPECT_EQ(mouseColumn, c.column);
    EXPECT_EQ(mouseRow, c.row);
}

INSTANTIATE_TEST_SUITE_P(Cells, DriverUnits,
                         ::testing::Values(UnitCase{0, 0, 1, 1}, UnitCase{632, 192, 80, 25},
                                           UnitCase{7, 7, 1, 1}, UnitCase{8, 15, 2, 2},
                                           UnitCase{639, 199, 80, 25}, UnitCase{316, 96, 40, 13}));

TEST_F(Input, NoMouseDriverMeansNoClick) {
    mouse.setInstalled(false);
    TestWindow w({10, 5, 40, 15}, "I");
    w.open();
    mouse.queue(zqm::mouseAtCell(20, 10, 1));  // nobody reads it
    keyboard.press('z');
    EXPECT_EQ(w.readKey(), 'z');
    EXPECT_FALSE(mouseClickPending);
    // The queued press was not read, so the test empties the queue and brings the driver back
    // before it ends.
    mouse.setInstalled(true);
    mouse.clear();
}

// The cursor is visible only at counter 0. Two hides give -2, so one show still leaves it hidden
// at -1. A show at 0 is not counted: otherwise the following single hide would not hide the
// cursor. The last call balances that hide.
TEST_F(Input, HideAndShowNestThroughTheDriversCounter) {
    hideMouse();
    hideMouse();
    showMouse();
    EXPECT_FALSE(mouse.cursorVisible());
    EXPECT_EQ(mouse.cursorCounter(), -1);
    showMouse();
    EXPECT_TRUE(mouse.cursorVisible());
    showMouse();  // never above shown
    EXPECT_EQ(mouse.cursorCounter(), 0);
    hideMouse();
    EXPECT_FALSE(mouse.cursorVisible());
    showMouse();
}

TEST_F(Input, CellFunctionsAreWindowRelativeAndBracketed) {
    console().setWindow(10, 5, 20, 8);
    writeCellAt(2, 3, 0x4E41);
    EXPECT_EQ(zqtest::cellAt(11, 7), 0x4E41);
    EXPECT_EQ(readCellAt(2, 3), 0x4E41);
    EXPECT_EQ(readCellAt(1, 1), original()[4 * 80 + 9]);
    // Back at 0, so each hide made around a cell access was matched by a show.
    EXPECT_EQ(mouse.cursorCounter(), 0);
}

}  // namespace
