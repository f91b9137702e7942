// Move/re-size mode: the outline, its keys, typeahead, minima, zoom and how getEvent applies
// the result.
#include <gtest/gtest.h>

#include "tests/support/screen_fixture.h"
#include "tests/support/test_window.h"
#include "ui/input.h"
#include "ui/moveframe.h"

namespace {

using zqtest::attrAt;
using zqtest::cellAt;
using zqtest::charAt;
using zqtest::Screen;
using zqtest::screenCells;
using zqtest::TestWindow;
using zqtest::textAt;
using namespace zquser;

class MoveMode : public zqtest::ScreenFixture {
  protected:
    // The outline's single-line top-left corner, light green on the frame's background.
    static bool outlineAt(int x, int y, uint8_t frameAttr = 0x1F) {
        // The outline keeps the background half of the frame's attribute and replaces the
        // foreground with 0xA: 0x1F becomes 0x1A.
        return cellAt(x, y) == makeCell(0xDA, attr::outline(frameAttr));
    }
};

TEST_F(MoveMode, CtrlF5ThenEscLeavesTheScreenExactlyAsBefore) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open();
    Screen drawn = screenCells();
    // Keys and checks are only queued here. They run in this order once getEvent is called below,
    // and each check sees the screen as the keys before it left it.
    keys({KEY_CTRL_F5});
    check([&] {
        EXPECT_TRUE(outlineAt(10, 5));
        // The shadow keeps its room, so the outline's corner is two columns and one row inside
        // (40, 15). The title is centred on columns 10 to 38: (29 - 8) / 2 = 10, hence column 20.
        EXPECT_EQ(cellAt(38, 14), makeCell(0xD9, 0x1A));
        EXPECT_EQ(textAt(20, 5, 8), "[ Move ]");
        EXPECT_EQ(attrAt(20, 5), 0x1A);
        // The body is not cleared: the window's contents show through.
        EXPECT_EQ(cellAt(20, 10), drawn[9 * 80 + 19]);
        // While the mode runs, the outline itself is the top object. The window has to be on top
        // again when the mode ends, as the last line of the test checks.
        EXPECT_NE(zquser::topObject, &w);
    });
    keys({KEY_ESC});
    check([&] { EXPECT_EQ(screenCells(), drawn) << differences(drawn); });
    keys({'x'});
    // Move mode runs inside getEvent and consumes its own keys, so the caller gets only the x.
    EXPECT_EQ(w.getEvent(), 'x');
    EXPECT_EQ(w.rect(), UiRect(10, 5, 40, 15));
    EXPECT_EQ(zquser::topObject, &w);
}

TEST_F(MoveMode, EnterMovesTheWindowToTheOutline) {
    {
        TestWindow w({10, 5, 40, 15}, "Win");
        w.open();
        keys({KEY_CTRL_F5, KEY_RIGHT, KEY_DOWN, KEY_DOWN});
        // Only the outline follows the arrows. The window keeps its place and its drawing until
        // Enter accepts.
        check([&] {
            EXPECT_TRUE(outlineAt(11, 7));
            // The window itself has not moved yet.
            EXPECT_EQ(w.rect(), UiRect(10, 5, 40, 15));
            EXPECT_EQ(cellAt(10, 5), 0x1FC9);
        });
        keys({KEY_ENTER});
        check([&] {
            EXPECT_EQ(w.rect(), UiRect(11, 7, 41, 17));
            EXPECT_EQ(cellAt(11, 7), 0x1FC9);
            EXPECT_EQ(w.paints, 3) << "drawn, redrawn at the new place, refreshed";
        });
        // Outside the mode Esc is an ordinary key, so this one reaches the caller instead of
        // cancelling anything.
        keys({KEY_ESC});
        EXPECT_EQ(w.getEvent(), KEY_ESC);
    }
    EXPECT_EQ(screenCells(), original()) << differences(original());
}

// A second Ctrl+F5 ends the mode and keeps the new place, one column left and one row up; it does
// not start another outline on top of the first.
TEST_F(MoveMode, CtrlF5AlsoAccepts) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open();
    keys({KEY_CTRL_F5, KEY_LEFT, KEY_UP, KEY_CTRL_F5, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(9, 4, 39, 14));
}

// The outline had already moved left, but the window stays where it was, and the Alt+F3 that
// cancelled the mode is not passed on.
TEST_F(MoveMode, AltF3Cancels) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open();
    keys({KEY_CTRL_F5, KEY_LEFT, KEY_ALT_F3, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(10, 5, 40, 15));
}

TEST_F(MoveMode, TypedAheadArrowsMoveTheOutlineOnce) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open();
    keys({KEY_CTRL_F5});
    // Unlike keys, which hands over one key at a time, burst puts all three into the keyboard
    // buffer together. The first moves the outline by one column and the rest are thrown away, so
    // holding an arrow down does not overshoot.
    burst({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});
    check([&] {
        EXPECT_TRUE(outlineAt(11, 5));
        EXPECT_EQ(zqm::machine().keyboard().buffered(), 0u);
    });
    keys({KEY_ENTER, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(11, 5, 41, 15));
}

TEST_F(MoveMode, ShiftedKeypadArrowsResizeTheRightAndBottomEdges) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open();
    // The right edge goes one out and two back, 40 to 39, and the bottom edge two down and one up,
    // 15 to 16. The top left corner does not move.
    keys({KEY_CTRL_F5, KEY_SHIFT_RIGHT, KEY_SHIFT_DOWN, KEY_SHIFT_DOWN, KEY_SHIFT_UP,
          KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, KEY_ENTER, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(10, 5, 39, 16));
}

TEST_F(MoveMode, ShiftUpResizesWhereUpMoves) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open();
    // Two rounds of the mode in one getEvent call. Shift+Up pulls only the bottom edge up, 15 to
    // 14, and Up then shifts both edges by one, giving 4 and 13.
    keys({KEY_CTRL_F5, KEY_SHIFT_UP, KEY_ENTER, KEY_CTRL_F5, KEY_UP, KEY_ENTER, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(10, 4, 40, 13));
}

// Columns 10 to 36 are 27 wide and the minimum is 25, so only two of the four steps count. The
// right edge stops at 34, which puts the outline's corner at 34 - 2 = 32.
TEST_F(MoveMode, TheTargetsMinimumWidthHolds) {
    TestWindow w({10, 5, 36, 15}, "List", 25, 4);  // outer width 27
    w.open();
    keys({KEY_CTRL_F5, KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, KEY_SHIFT_LEFT});
    check([&] { EXPECT_EQ(zqtest::charAt(32, 14), 0xD9) << "outline bottom-right at width 25"; });
    keys({KEY_ENTER, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(10, 5, 34, 15));
    EXPECT_EQ(w.rect().width(), 25);
}

// The outline has no minima of its own but reports those of its target, so the limits of the
// window apply while the outline is being resized.
TEST_F(MoveMode, OutlineAnswersTheTargetsMinima) {
    TestWindow w({10, 5, 50, 15}, "Dump", 32, 5);
    w.open();
    UiMoveFrame frame(&w);
    EXPECT_EQ(frame.minWidth(), 32);
    EXPECT_EQ(frame.minHeight(), 5);
    EXPECT_EQ(frame.target, &w);
}

// The shifted arrows and F5 are swallowed without effect, and Down still moves. With no resizing
// the height stays the same, so rows 5 to 15 become 6 to 16.
TEST_F(MoveMode, ANoResizeWindowOnlyMoves) {
    TestWindow w({10, 5, 40, 15}, "Input");
    w.open(wfNoResize | wfNoZoom);
    keys({KEY_CTRL_F5, KEY_SHIFT_DOWN, KEY_SHIFT_RIGHT, KEY_F5, KEY_DOWN, KEY_ENTER, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(10, 6, 40, 16));
    EXPECT_FALSE(w.isZoomed());
}

// The window already touches the left and top edges, so both steps are refused and Enter accepts
// an unchanged rectangle.
TEST_F(MoveMode, MovesOffTheScreenAreRefused) {
    TestWindow w({1, 1, 40, 15}, "Corner");
    w.open();
    keys({KEY_CTRL_F5, KEY_LEFT, KEY_UP, KEY_ENTER, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(1, 1, 40, 15));
}

TEST_F(MoveMode, F5ZoomsTheOutlineAndEnterZoomsTheWindow) {
    {
        TestWindow w({10, 5, 40, 15}, "Win");
        w.open();
        keys({KEY_CTRL_F5, KEY_F5});
        check([&] {
            EXPECT_TRUE(outlineAt(1, 1));
            // A zoomed outline covers the whole screen, 80 by 25, and its corner at (78, 24) again
            // leaves room for the shadow.
            EXPECT_EQ(cellAt(78, 24), makeCell(0xD9, 0x1A));
        });
        keys({KEY_ENTER});
        check([&] {
            EXPECT_TRUE(w.isZoomed());
            EXPECT_EQ(w.rect(), kScreenRect);
            EXPECT_EQ(cellAt(1, 1), 0x1FC9);
        });
        // This F5 comes after the mode has ended and goes to the window itself, which returns to
        // the rectangle it had before zooming.
        keys({KEY_F5});
        check([&] { EXPECT_EQ(w.rect(), UiRect(10, 5, 40, 15)); });
        keys({'q'});
        EXPECT_EQ(w.getEvent(), 'q');
    }
    EXPECT_EQ(screenCells(), original()) << differences(original());
}

// The second F5 brings back the outline as it had been moved, at row 6, and not the window's own
// rectangle. Resizing then works again, and the bottom edge goes from 16 to 17.
TEST_F(MoveMode, F5TwiceReturnsTheOutline) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open();
    keys({KEY_CTRL_F5, KEY_DOWN, KEY_F5, KEY_F5});
    check([&] { EXPECT_TRUE(outlineAt(10, 6)); });
    keys({KEY_SHIFT_DOWN, KEY_ENTER, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_FALSE(w.isZoomed());
    EXPECT_EQ(w.rect(), UiRect(10, 6, 40, 17));
}

TEST_F(MoveMode, AClickInsideCancelsAndOutsideIsIgnored) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open();
    keys({KEY_CTRL_F5, KEY_RIGHT});
    // Down still works after this click, so the mode did go on. The later click at (20, 10) lies
    // inside the outline and cancels, which drops both steps.
    click(70, 20);  // outside: the mode goes on
    keys({KEY_DOWN});
    check([&] { EXPECT_TRUE(outlineAt(11, 6)); });
    click(20, 10);
    keys({'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(10, 5, 40, 15));
}

TEST_F(MoveMode, F1ShowsTheHelpAndTheModeGoesOn) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open();
    // Declared outside the checks because the first one fills it and a later one compares with it,
    // long after both were queued.
    Screen outlined;
    keys({KEY_CTRL_F5});
    check([&] { outlined = screenCells(); });
    keys({KEY_F1});
    check([&] {
        // Lines 6, width 50: outer (15, 9, 65, 17).
        EXPECT_EQ(cellAt(15, 9), 0x7FC9);
        EXPECT_EQ(cellAt(63, 16), 0x7FBC);
        EXPECT_EQ(textAt(29, 9, 21), "[ Move/Re-size Help ]");
        EXPECT_EQ(textAt(16, 10, 40), " <Esc>         - use old size & location");
        EXPECT_EQ(textAt(16, 15, 43), " <Enter>       - accept new size & location");
        EXPECT_EQ(attrAt(16, 10), 0x70);
    });
    // Any key closes the help and is not seen by the move mode, which then redraws nothing new:
    // the screen equals the one with the outline. The Right that follows moves as usual.
    keys({'h'});  // consumed by the help window
    check([&] { EXPECT_EQ(screenCells(), outlined) << differences(outlined); });
    keys({KEY_RIGHT, KEY_ENTER, 'q'});
    EXPECT_EQ(w.getEvent(), 'q');
    EXPECT_EQ(w.rect(), UiRect(11, 5, 41, 15));
}

struct ColourCase {
    uint8_t frame, outline;
};

class OutlineColour : public MoveMode, public ::testing::WithParamInterface<ColourCase> {};

// The colour is taken from the target's frame and not from its body, which is 0x30 in all cases.
// The low half of the attribute is replaced, so a yellow 0x4E frame gives 0x4A.
TEST_P(OutlineColour, IsLightGreenOnTheFrameBackground) {
    TestWindow w({10, 5, 40, 15}, "Win");
    w.open(wfNoWrap, 0x30, GetParam().frame);
    Screen drawn = screenCells();
    {
        // Constructing the outline is enough to draw it, and leaving the scope puts the cells
        // back, without a key being read.
        UiMoveFrame frame(&w);
        EXPECT_EQ(frame.frameAttr, GetParam().outline);
        EXPECT_EQ(frame.flags, wfNoWrap | wfKeepBody | wfKeepCursor);
        EXPECT_EQ(frame.frameStyle, 0);
        EXPECT_EQ(attrAt(10, 5), GetParam().outline);
        EXPECT_EQ(charAt(10, 5), 0xDA);
    }
    EXPECT_EQ(screenCells(), drawn);
}

INSTANTIATE_TEST_SUITE_P(Frames, OutlineColour,
                         ::testing::Values(ColourCase{0x3F, 0x3A}, ColourCase{0x1F, 0x1A},
                                           ColourCase{0x7F, 0x7A}, ColourCase{0x4E, 0x4A}));

}  // namespace
