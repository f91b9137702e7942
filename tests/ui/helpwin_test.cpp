// The help and message window: centred geometry, the text, one key, the screen put back.
#include <gtest/gtest.h>

#include "tests/support/screen_fixture.h"
#include "tests/support/test_window.h"
#include "ui/helpwin.h"
#include "ui/input.h"

namespace {

using zqtest::attrAt;
using zqtest::cellAt;
using zqtest::Screen;
using zqtest::screenCells;
using zqtest::textAt;
using namespace zquser;

class Help : public zqtest::ScreenFixture {};

// The outer rectangle includes the frame and a shadow two columns wide and one row high. For width
// 60 it spans columns 10 to 70, which is 61, less 2 for the frame and 2 for the shadow: 57 client
// columns.
struct GeometryCase {
    int lines, width;
    UiRect outer;
    int clientRows, clientColumns;
};

class HelpGeometry : public Help, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(HelpGeometry, IsCentredWithLinesRowsOfText) {
    const GeometryCase& c = GetParam();
    EXPECT_EQ(UiHelpWindow::centredRect(c.lines, c.width), c.outer);
    // The constructor shows the window and waits for the key itself, so the check and the key have
    // to be queued before the window is built.
    check([&] {
        // The double frame in white on light grey, the body black on light grey.
        EXPECT_EQ(cellAt(c.outer.x1, c.outer.y1), 0x7FC9);
        // The frame's bottom right corner lies two columns and one row inside the outer rectangle,
        // because the shadow takes up the rest.
        EXPECT_EQ(cellAt(c.outer.x2 - 2, c.outer.y2 - 1), 0x7FBC);
        int bodyLeft = c.outer.x1 + 1, bodyTop = c.outer.y1 + 1;
        EXPECT_EQ(attrAt(bodyLeft, bodyTop), 0x70);
        EXPECT_EQ(attrAt(bodyLeft + c.clientColumns - 1, bodyTop + c.clientRows - 1), 0x70);
        EXPECT_EQ(attrAt(bodyLeft + c.clientColumns, bodyTop), 0x7F) << "right frame";
        EXPECT_EQ(attrAt(bodyLeft, bodyTop + c.clientRows), 0x7F) << "bottom frame";
    });
    key(KEY_ESC);
    {
        UiHelpWindow help("text", " Help ", c.lines, c.width);
        EXPECT_EQ(help.rect(), c.outer);
        EXPECT_EQ(help.client.height(), c.clientRows);
        EXPECT_EQ(help.client.width(), c.clientColumns);
        EXPECT_EQ(help.flags, wfNoWrap | wfNoResize | wfNoZoom | wfKeepCursor);
    }
    // Compared after the inner scope, since it is the destructor that puts the screen back.
    EXPECT_EQ(screenCells(), original()) << differences(original());
}

// The height is the number of lines plus 3, two frame rows and one shadow row: 10 lines give rows
// 7 to 19. Horizontally, half the width goes to each side of column 40, so 60 gives 10 to 70 and
// the odd 41 gives 20 to 60.
INSTANTIATE_TEST_SUITE_P(Callers, HelpGeometry,
                         ::testing::Values(GeometryCase{10, 60, {10, 7, 70, 19}, 10, 57},
                                           GeometryCase{6, 50, {15, 9, 65, 17}, 6, 47},
                                           GeometryCase{7, 60, {10, 9, 70, 18}, 7, 57},
                                           GeometryCase{13, 60, {10, 6, 70, 21}, 13, 57},
                                           GeometryCase{6, 70, {5, 9, 75, 17}, 6, 67},
                                           GeometryCase{2, 60, {10, 11, 70, 15}, 2, 57},
                                           GeometryCase{2, 70, {5, 11, 75, 15}, 2, 67},
                                           GeometryCase{3, 41, {20, 11, 60, 16}, 3, 37}));

TEST_F(Help, AOneLineMessageLeavesTheSecondRowBlank) {
    check([&] {
        EXPECT_EQ(textAt(6, 12, 67), " 42 decimal" + std::string(56, ' '));
        EXPECT_EQ(textAt(6, 13, 67), std::string(67, ' '));
        // The title gets brackets and is centred on the frame without its shadow: the frame covers
        // columns 5 to 73, or 69, and (69 - 13) / 2 = 28 puts the title at column 33.
        EXPECT_EQ(textAt(33, 11, 13), "[ ax + 0x10 ]");
    });
    key(KEY_ENTER);
    UiHelpWindow message(" 42 decimal", " ax + 0x10 ", 2, 70);
}

TEST_F(Help, LongLinesOverwriteTheirRowAndExtraLinesScroll) {
    // Client 47 columns, 2 rows. The first line is 50 long, so its last three characters
    // overwrite its start; four lines in two rows scroll the first two away.
    std::string longLine = std::string(47, 'a') + "XYZ";
    // The full first row sends the cursor back to column 1 without moving down, so the long line
    // takes up one row, not two, before its line break.
    std::string text = longLine + "\r\nsecond\r\nthird\r\nfourth";
    check([&] {
        EXPECT_EQ(textAt(16, 12, 6), "third ");
        EXPECT_EQ(textAt(16, 13, 7), "fourth ");
    });
    key('k');
    UiHelpWindow help(text.c_str(), " T ", 2, 50);
}

// The same long line alone, so that nothing scrolls it away and the overwritten start can be seen:
// X, Y and Z stand where the first three letters were.
TEST_F(Help, OverwritingLongLine) {
    std::string text = std::string(47, 'a') + "XYZ";
    check([&] { EXPECT_EQ(textAt(16, 12, 5), "XYZaa"); });
    key('k');
    UiHelpWindow help(text.c_str(), " T ", 2, 50);
}

TEST_F(Help, AKeyIsConsumedAndDoesNotReachTheWindowUnderneath) {
    zqtest::TestWindow w({2, 2, 79, 24}, "Under");
    w.open();
    Screen drawn = screenCells();
    keys({'a', 'b'});
    {
        UiHelpWindow help("help", " Help ", 4, 40);
        // The b is still waiting in the fixture's script and has not reached the keyboard buffer.
        // Zero here means that the help window took the a and left nothing behind.
        EXPECT_EQ(zqm::machine().keyboard().buffered(), 0u);
    }
    EXPECT_EQ(screenCells(), drawn) << differences(drawn);
    EXPECT_EQ(w.getEvent(), 'b');
}

// After F5 the frame's corner is still at (15, 9), so the key neither zoomed nor closed the
// window. The click at (40, 12) then ends the wait inside the constructor.
TEST_F(Help, F5DoesNotZoomAndAClickInsideCloses) {
    keys({KEY_F5});
    check([&] { EXPECT_EQ(cellAt(15, 9), 0x7FC9); });
    click(40, 12);
    UiHelpWindow help("help", " Help ", 6, 50);
    EXPECT_FALSE(help.isZoomed());
}

TEST_F(Help, CtrlF5MovesButDoesNotResize) {
    // Shift+Down has no effect, Right moves the outline by one column, Enter accepts the move and
    // Esc closes the help. The size stays the same, and columns 15 to 65 become 16 to 66.
    keys({KEY_CTRL_F5, KEY_SHIFT_DOWN, KEY_RIGHT, KEY_ENTER, KEY_ESC});
    {
        UiHelpWindow help("help", " Help ", 6, 50);
        EXPECT_EQ(help.rect(), UiRect(16, 9, 66, 17));
    }
    EXPECT_EQ(screenCells(), original()) << differences(original());
}

TEST_F(Help, KeepsTheCursorShape) {
    // A visible shape is set first, so a hidden cursor at the end shows both that the construction
    // hid it and that the destruction did not bring it back. The null text is accepted too and
    // gives a window without text.
    console().setCursorShape(kCursorBlock);
    key(KEY_ESC);
    { UiHelpWindow help(nullptr, " Help ", 6, 50); }
    // Hidden by the construction and not touched by the destruction.
    EXPECT_FALSE(zqm::machine().video().cursorVisible());
}

}  // namespace
