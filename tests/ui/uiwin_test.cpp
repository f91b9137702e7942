// The window base class: geometry, frame, shadow, title, moves, re-sizes, zoom, save-under and
// the shared keys.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/cases.h"
#include "tests/support/screen_fixture.h"
#include "tests/support/test_window.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace {

using zqtest::attrAt;
using zqtest::cellAt;
using zqtest::charAt;
using zqtest::Screen;
using zqtest::screenCells;
using zqtest::TestWindow;
using zqtest::textAt;
using zquser::UiRect;
using namespace zquser;

// Checks the window base class by opening test windows on a prepared screen and comparing cells,
// rectangles and counters. A window's rectangle includes its shadow, two columns at the right and
// one row at the bottom, so the frame ends at (x2 - 2, y2 - 1) and the client area at (x2 - 3, y2
// - 2). The constructor saves the cells underneath, drawing covers them, and the destructor puts
// them back. For that reason many tests keep the window in an inner block and compare the whole
// screen with original() after it. Keys are handled inside getEvent(), which returns only those
// meant for the window.
class Window : public zqtest::ScreenFixture {};

TEST_F(Window, AtTwoTwelveHasItsFrameClientAndShadowWhereTheyBelong) {
    TestWindow w({2, 12, 80, 15}, "T");
    EXPECT_EQ(screenCells(), original()) << "construction only saves";
    w.open();
    EXPECT_EQ(w.client, UiRect(3, 13, 77, 13));
    EXPECT_EQ(w.client.width(), 75);
    EXPECT_EQ(w.client.height(), 1);
    // The double frame on (2, 12, 78, 14), white on blue.
    EXPECT_EQ(cellAt(2, 12), 0x1FC9);
    EXPECT_EQ(cellAt(78, 12), 0x1FBB);
    EXPECT_EQ(cellAt(2, 14), 0x1FC8);
    EXPECT_EQ(cellAt(78, 14), 0x1FBC);
    EXPECT_EQ(cellAt(3, 14), 0x1FCD);
    EXPECT_EQ(cellAt(77, 14), 0x1FCD);
    EXPECT_EQ(cellAt(2, 13), 0x1FBA);
    EXPECT_EQ(cellAt(78, 13), 0x1FBA);
    // The body: blanks yellow on blue.
    for (int x = 3; x <= 77; ++x) EXPECT_EQ(cellAt(x, 13), 0x1E20) << x;
    // The shadow keeps the characters and turns the attribute to dark grey on black.
    auto old = [&](int x, int y) {
        return original()[static_cast<size_t>((y - 1) * 80 + (x - 1))];
    };
    // The shadow starts one row below the frame's top, so (79, 12) and (80, 12) are free.
    for (int y = 13; y <= 15; ++y) {
        for (int x : {79, 80}) {
            EXPECT_EQ(charAt(x, y), old(x, y) & 0xFF);
            EXPECT_EQ(attrAt(x, y), 0x08);
        }
    }
    // Along the bottom the shadow starts two columns right of the frame's left edge, at 2 + 2 = 4.
    // Only the attribute changes, to 0x08; the character underneath stays.
    for (int x = 4; x <= 80; ++x) EXPECT_EQ(cellAt(x, 15), (old(x, 15) & 0xFF) | 0x0800) << x;
    // The corners outside frame and shadow are left as they were.
    for (auto [x, y] : {std::pair{79, 12}, {80, 12}, {2, 15}, {3, 15}})
        EXPECT_EQ(cellAt(x, y), old(x, y)) << x << "," << y;
    EXPECT_EQ(w.paints, 1);
    EXPECT_EQ(w.fullPaints, 1);
}

// The right edge is already in column 80, so a step right is refused, and the screen has to stay
// as it was. From row 15 there are ten steps down to row 25; the eleventh is refused. To the left
// there is one step, from column 2 to column 1. The shadow counts in all of these limits, because
// it is part of the rectangle.
TEST_F(Window, MovesRightAreRejectedAndDownStopsAtTheBottom) {
    Screen drawn;
    {
        TestWindow w({2, 12, 80, 15}, "T");
        w.open();
        drawn = screenCells();
        w.moveBy(kMoveRight);
        EXPECT_EQ(w.rect(), UiRect(2, 12, 80, 15));
        EXPECT_EQ(screenCells(), drawn);
        for (int i = 1; i <= 10; ++i) {
            w.moveBy(kMoveDown);
            EXPECT_EQ(w.rect(),
                      UiRect(2, static_cast<int16_t>(12 + i), 80, static_cast<int16_t>(15 + i)));
        }
        Screen bottom = screenCells();
        w.moveBy(kMoveDown);
        EXPECT_EQ(w.rect(), UiRect(2, 22, 80, 25));
        EXPECT_EQ(screenCells(), bottom);
        EXPECT_EQ(cellAt(2, 22), 0x1FC9);
        EXPECT_EQ(attrAt(80, 25), 0x08);
        w.moveBy(kMoveNone);
        EXPECT_EQ(w.rect(), UiRect(2, 22, 80, 25));
        w.moveBy(kMoveLeft);
        EXPECT_EQ(w.rect(), UiRect(1, 22, 79, 25));
        w.moveBy(kMoveLeft);
        EXPECT_EQ(w.rect(), UiRect(1, 22, 79, 25));
        w.moveBy(kMoveUp);
        EXPECT_EQ(w.rect(), UiRect(1, 21, 79, 24));
    }
    EXPECT_EQ(screenCells(), original()) << differences(original());
}

// The window already holds saved cells but has drawn nothing, so the move must bring the save to
// the new place without painting. The destructor would otherwise put the old cells back in the
// wrong place.
TEST_F(Window, AMoveBeforeTheFirstDrawOnlyMovesTheSavedArea) {
    {
        TestWindow w({10, 5, 30, 10}, "T");
        w.moveBy(kMoveDown);
        EXPECT_EQ(w.paints, 0);
        EXPECT_EQ(screenCells(), original());
    }
    EXPECT_EQ(screenCells(), original());
}

// The minimum size is measured over the whole rectangle, shadow included. A positive code moves
// the named edge outward and a negative one inward, so growing at the left lowers x1 and shrinking
// there raises it.
struct ResizeCase {
    const char* name;
    UiRect start;
    uint16_t minW, minH;
    int code;
    UiRect expected;
};

class Resize : public Window, public ::testing::WithParamInterface<ResizeCase> {};

// A step that would break a limit is dropped whole. {10, 5, 16, 10} is 7 wide and may shrink to 6
// with x2 = 15; the next step would make it 5, and the rectangle stays. A code of zero or of no
// known edge changes nothing.
TEST_P(Resize, ObeysTheScreenAndTheMinimumSize) {
    const ResizeCase& c = GetParam();
    {
        TestWindow w(c.start, "T", c.minW, c.minH);
        w.open();
        w.resizeEdge(c.code);
        EXPECT_EQ(w.rect(), c.expected);
        // One column of frame and two of shadow lie right of the client area, and one row of each
        // lies below it. This has to hold after a refused step too.
        EXPECT_EQ(w.client.x2, w.rect().x2 - 3);
        EXPECT_EQ(w.client.y2, w.rect().y2 - 2);
    }
    EXPECT_EQ(screenCells(), original()) << differences(original());
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Resize,
    ::testing::Values(
        ResizeCase{"ShrinkRightToSix", {10, 5, 16, 10}, 6, 4, -kEdgeRight, {10, 5, 15, 10}},
        ResizeCase{
            "ShrinkRightToFiveRejected", {10, 5, 15, 10}, 6, 4, -kEdgeRight, {10, 5, 15, 10}},
        ResizeCase{
            "ShrinkBottomToThreeRejected", {10, 5, 30, 8}, 6, 4, -kEdgeBottom, {10, 5, 30, 8}},
        ResizeCase{"ShrinkBottomToFour", {10, 5, 30, 9}, 6, 4, -kEdgeBottom, {10, 5, 30, 8}},
        ResizeCase{"ListNotNarrowerThan25", {10, 5, 34, 10}, 25, 4, -kEdgeRight, {10, 5, 34, 10}},
        ResizeCase{"ListAt26ShrinksTo25", {10, 5, 35, 10}, 25, 4, -kEdgeRight, {10, 5, 34, 10}},
        ResizeCase{"GrowLeft", {10, 5, 30, 10}, 6, 4, kEdgeLeft, {9, 5, 30, 10}},
        ResizeCase{"ShrinkLeft", {10, 5, 30, 10}, 6, 4, -kEdgeLeft, {11, 5, 30, 10}},
        ResizeCase{"GrowTop", {10, 5, 30, 10}, 6, 4, kEdgeTop, {10, 4, 30, 10}},
        ResizeCase{"GrowBottom", {10, 5, 30, 10}, 6, 4, kEdgeBottom, {10, 5, 30, 11}},
        ResizeCase{
            "GrowRightOffTheScreenRejected", {10, 5, 80, 10}, 6, 4, kEdgeRight, {10, 5, 80, 10}},
        ResizeCase{"GrowTopOffTheScreenRejected", {10, 1, 30, 10}, 6, 4, kEdgeTop, {10, 1, 30, 10}},
        ResizeCase{"CodeZero", {10, 5, 30, 10}, 6, 4, 0, {10, 5, 30, 10}},
        ResizeCase{"UnknownEdge", {10, 5, 30, 10}, 6, 4, 5, {10, 5, 30, 10}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Window, NoResizeFlagAndZoomStopReSizing) {
    TestWindow w({10, 5, 30, 10}, "T");
    w.open(wfNoResize);
    w.resizeEdge(kEdgeRight);
    EXPECT_EQ(w.rect(), UiRect(10, 5, 30, 10));
    // The flag is cleared so that the zoom alone is left to refuse. A shrinking step is tried
    // because growing past column 80 would be refused by the screen limit anyway.
    w.flags = 0;
    w.setZoomed(true);
    w.resizeEdge(-kEdgeRight);
    EXPECT_EQ(w.rect(), kScreenRect);
}

// The minimum size binds only resizeEdge(). Here a window with a minimum of 25 by 4 accepts 3 by
// 2.
TEST_F(Window, SetRectChecksOnlyTheScreen) {
    TestWindow w({10, 5, 30, 10}, "T", 25, 4);
    w.open();
    EXPECT_TRUE(w.setRect({40, 20, 42, 21}));  // below the minimum: allowed here
    EXPECT_EQ(w.rect(), UiRect(40, 20, 42, 21));
}

struct OffScreenCase {
    const char* name;
    UiRect rect;
};

class WindowOffScreen : public Window, public ::testing::WithParamInterface<OffScreenCase> {};

TEST_P(WindowOffScreen, SetRectRefusesARectangleOffTheScreen) {
    TestWindow w({10, 5, 30, 10}, "T", 25, 4);
    w.open();
    // The window is first moved off its starting place, so the last check shows that a refusal
    // keeps the current rectangle and does not go back to the first one.
    ASSERT_TRUE(w.setRect({40, 20, 42, 21}));
    EXPECT_FALSE(w.setRect(GetParam().rect));
    EXPECT_EQ(w.rect(), UiRect(40, 20, 42, 21));
}

INSTANTIATE_TEST_SUITE_P(Rects, WindowOffScreen,
                         ::testing::Values(OffScreenCase{"LeftEdge", UiRect(0, 5, 30, 10)},
                                           OffScreenCase{"TopEdge", UiRect(10, 0, 30, 10)},
                                           OffScreenCase{"RightEdge", UiRect(10, 5, 81, 10)},
                                           OffScreenCase{"BottomEdge", UiRect(10, 5, 30, 26)}),
                         zqtest::RowName{});

// Nothing runs until getEvent() is called at the end. It works through the queue in order, so each
// check sees the screen as the keys before it left it, and the final 'x' is the key that makes it
// return.
TEST_F(Window, F5ZoomsToTheWholeScreenAndBack) {
    TestWindow w({10, 5, 40, 15}, "Zoom");
    w.open();
    Screen drawn = screenCells();
    keys({KEY_F5});
    check([&] {
        EXPECT_TRUE(w.isZoomed());
        EXPECT_EQ(w.rect(), kScreenRect);
        // The same insets apply to the full screen: 80 - 3 = 77 and 25 - 2 = 23. The zoomed window
        // keeps its shadow, so its frame ends at (78, 24).
        EXPECT_EQ(w.client, UiRect(2, 2, 77, 23));
        EXPECT_EQ(cellAt(1, 1), 0x1FC9);
        EXPECT_EQ(cellAt(78, 24), 0x1FBC);
        EXPECT_EQ(attrAt(80, 25), 0x08);
    });
    keys({KEY_F5});
    check([&] {
        EXPECT_FALSE(w.isZoomed());
        EXPECT_EQ(w.rect(), UiRect(10, 5, 40, 15));
        EXPECT_EQ(screenCells(), drawn) << differences(drawn);
    });
    keys({'x'});
    EXPECT_EQ(w.getEvent(), 'x');
}

TEST_F(Window, ZoomFallsBackToTheFirstRectangle) {
    TestWindow w({10, 5, 40, 15}, "Zoom");
    w.open();
    w.setZoomed(true);
    w.setZoomed(false);
    // Leaving the zoom exchanges the two rectangles: the window is back at (10, 5, 40, 15), and
    // restoreRect now holds the screen.
    EXPECT_EQ(w.restoreRect, kScreenRect);
    // Moved over the whole screen by hand, the window remembers only the screen: the next
    // zoom falls back to where it stood at its first zoom.
    ASSERT_TRUE(w.setRect(kScreenRect));
    // The current rectangle is the screen itself, so remembering it would leave nothing to return
    // to. firstRect is put into restoreRect instead, and the next call can restore the old size.
    w.setZoomed(true);
    EXPECT_EQ(w.restoreRect, UiRect(10, 5, 40, 15));
    w.setZoomed(false);
    EXPECT_EQ(w.rect(), UiRect(10, 5, 40, 15));
    EXPECT_EQ(w.firstRect, UiRect(10, 5, 40, 15));
}

// F5 is swallowed even when zooming is forbidden, so the first key the caller gets is Esc.
TEST_F(Window, NoZoomFlagIgnoresF5) {
    TestWindow w({10, 5, 40, 15}, "T");
    w.open(wfNoZoom);
    keys({KEY_F5, KEY_ESC});
    EXPECT_EQ(w.getEvent(), KEY_ESC);
    EXPECT_FALSE(w.isZoomed());
    EXPECT_EQ(w.rect(), UiRect(10, 5, 40, 15));
}

TEST_F(Window, SharedKeysNeverReachTheWindowAndAltF3IsEsc) {
    TestWindow w({10, 5, 40, 15}, "T");
    w.open();
    // The two F5 keys zoom and restore, and the Esc after Ctrl-F5 is used up by that mode. Alt-F3
    // is what comes back as Esc: had the first Esc been returned, Alt-F3 would still be queued and
    // the next read would not give Enter.
    keys({KEY_F5, KEY_F5, KEY_CTRL_F5, KEY_ESC, KEY_ALT_F3});
    EXPECT_EQ(w.getEvent(), KEY_ESC);
    keys({KEY_ENTER});
    EXPECT_EQ(w.getEvent(), KEY_ENTER);
    EXPECT_EQ(w.rect(), UiRect(10, 5, 40, 15));
}

// With the window zoomed, Ctrl-F5 does not start its key mode, so the 'q' after it is an ordinary
// key and reaches the caller.
TEST_F(Window, CtrlF5OnAZoomedWindowIsIgnored) {
    TestWindow w({10, 5, 40, 15}, "T");
    w.open();
    w.setZoomed(true);
    Screen zoomed = screenCells();
    keys({KEY_CTRL_F5});
    check([&] { EXPECT_EQ(screenCells(), zoomed) << "no outline drawn"; });
    keys({'q'});
    EXPECT_EQ(w.getEvent(), 'q');
}

struct TitleCase {
    const char* title;
    int16_t frameWidth;
    const char* shown;  // with its brackets
    int column;         // where the "[" stands in the frame, 1-based
};

class Title : public Window, public ::testing::WithParamInterface<TitleCase> {};

// The bracket stands in frame column frameWidth / 2 - length / 2, each half rounded down: ten
// characters in a frame of 15 give 7 - 5 = 2. A frame of 14 is too narrow for them, and the title
// becomes "[.]" inside the usual brackets, at 7 - 1 = 6. A null title shows as "Untitled", while
// an empty one stays empty.
TEST_P(Title, IsCentredInBracketsOrShownAsDot) {
    const TitleCase& c = GetParam();
    const int16_t x1 = 5, y1 = 3;
    // x1 + frameWidth + 1 makes the rectangle two columns wider than the frame, which leaves room
    // for the shadow.
    TestWindow w({x1, y1, static_cast<int16_t>(x1 + c.frameWidth + 1), 10}, c.title);
    w.open(0, 0x30, 0x3F);
    std::string shown = c.shown;
    int at = x1 + c.column - 1;
    EXPECT_EQ(textAt(at, y1, static_cast<int>(shown.size())), shown);
    EXPECT_EQ(attrAt(at, y1), 0x3F);
    // Next to the brackets stands the frame's line, or its corner if they touch it. In a frame of
    // 8, "[[.]]" starts in column 3 and ends in column 7, so column 8 is the right corner 0xBB.
    EXPECT_EQ(charAt(at - 1, y1), c.column == 2 ? 0xC9 : 0xCD);
    int after = c.column + static_cast<int>(shown.size());
    EXPECT_EQ(charAt(x1 + after - 1, y1), after == c.frameWidth ? 0xBB : 0xCD);
}

INSTANTIATE_TEST_SUITE_P(Widths, Title,
                         ::testing::Values(TitleCase{"0123456789", 20, "[0123456789]", 5},
                                           TitleCase{"0123456789", 15, "[0123456789]", 2},
                                           TitleCase{"0123456789", 14, "[[.]]", 6},
                                           TitleCase{"0123456789", 8, "[[.]]", 3},
                                           TitleCase{nullptr, 13, "[Untitled]", 2},
                                           TitleCase{nullptr, 30, "[Untitled]", 11},
                                           TitleCase{"", 10, "[]", 5},
                                           TitleCase{" Move ", 50, "[ Move ]", 22}));

TEST_F(Window, TitleIsACopy) {
    char text[] = "Mine";
    TestWindow w({5, 3, 30, 10}, text);
    // The caller's text is changed between construction and drawing, so a window that kept only
    // the pointer would show "Xine".
    text[0] = 'X';
    w.open();
    EXPECT_STREQ(w.title, "Mine");
    EXPECT_NE(w.title, text);
}

// Each change of place or size has to restore the old area and save the new one before drawing.
// One wrong cell in any step would still be on the screen after the destructor, where the last
// comparison finds it.
TEST_F(Window, SaveUnderIsExactAfterMovesResizesAndZooms) {
    {
        TestWindow w({20, 6, 50, 14}, "Exact");
        w.body = "some text that wraps over the body of the window";
        w.open();
        w.moveBy(kMoveLeft);
        w.moveBy(kMoveUp);
        w.resizeEdge(kEdgeRight);
        w.resizeEdge(kEdgeBottom);
        w.resizeEdge(-kEdgeLeft);
        w.setZoomed(true);
        w.refresh(1);
        w.setZoomed(false);
        w.resizeEdge(-kEdgeTop);
        w.moveBy(kMoveDown);
        w.refresh(0);
        w.setRect({1, 1, 80, 25});
        w.setRect({60, 18, 80, 25});
        // The last rectangle is 21 columns by 8 rows at two bytes a cell, and the size is two more
        // than that, 338. The save follows the current rectangle and does not stay at the size of
        // the full screen.
        EXPECT_EQ(w.saveSize, 21 * 8 * 2 + 2);
    }
    EXPECT_EQ(screenCells(), original()) << differences(original());
}

// The inner window's saved cells include parts of the outer one, so it has to be destroyed first.
// The block order ensures this, and topObject goes back to the outer window through the chain of
// previous.
TEST_F(Window, NestedWindowsRestoreInTurn) {
    Screen afterOuter;
    {
        TestWindow a({5, 3, 60, 20}, "A");
        a.open();
        afterOuter = screenCells();
        {
            TestWindow b({30, 10, 75, 22}, "B");
            b.open(0, 0x70, 0x7F);
            EXPECT_EQ(zquser::topObject, &b);
            EXPECT_EQ(b.previous, &a);
            b.moveBy(kMoveRight);
            b.setZoomed(true);
        }
        EXPECT_EQ(zquser::topObject, &a);
        EXPECT_EQ(screenCells(), afterOuter) << differences(afterOuter);
    }
    EXPECT_EQ(screenCells(), original());
}

// open() has already counted one paint and one full paint. refresh(0) adds only a paint,
// refresh(1) adds both.
TEST_F(Window, RefreshRepaintsTheBodyOrEverything) {
    TestWindow w({5, 3, 30, 10}, "R");
    w.open();
    w.refresh(0);
    EXPECT_EQ(w.paints, 2);
    EXPECT_EQ(w.fullPaints, 1);
    w.refresh(1);
    EXPECT_EQ(w.paints, 3);
    EXPECT_EQ(w.fullPaints, 2);
}

// The client area is 15 - 3 - 6 + 1 = 7 columns wide, so twelve characters break after "0123456".
// With wfNoWrap the row is written over: "789AB" covers "01234" and leaves "789AB56". The wrap
// advance is back at 0 after each paint, so output from elsewhere does not start to wrap.
TEST_F(Window, BodyPaintingWrapsUnlessNoWrapAndThenAdvanceIsZero) {
    TestWindow w({5, 3, 15, 10}, "W");
    w.body = "0123456789AB";  // client 7 wide
    w.open();
    EXPECT_EQ(w.lastWrap, 1);
    EXPECT_EQ(console().wrapAdvance(), 0);
    EXPECT_EQ(textAt(6, 4, 7), "0123456");
    EXPECT_EQ(textAt(6, 5, 5), "789AB");
    w.flags = wfNoWrap;
    w.refresh(1);
    EXPECT_EQ(w.lastWrap, 0);
    EXPECT_EQ(textAt(6, 4, 7), "789AB56");
    EXPECT_EQ(console().wrapAdvance(), 0);
}

// unchanged marks the case where the destructor leaves the cursor as it finds it, which here is
// still hidden by the constructor.
struct CursorCase {
    const char* name;
    uint16_t flags;
    bool visibleAfter;
    bool unchanged;
};

class WindowCursor : public Window, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(WindowCursor, CursorShapeAtConstructionAndDestruction) {
    auto& video = zqm::machine().video();
    const CursorCase& c = GetParam();
    console().setCursorShape(kCursorBlock);
    // The window is made with new so that the cursor can be checked between construction, drawing
    // and destruction.
    auto* w = new TestWindow({5, 3, 30, 10}, "C");
    EXPECT_FALSE(video.cursorVisible());
    w->open(c.flags);
    if (c.flags & wfShowCursor) {
        EXPECT_TRUE(video.cursorVisible());
    }
    delete w;
    EXPECT_EQ(video.cursorVisible(), c.visibleAfter) << c.flags;
    // The cursor was a block before the window existed. A first line above 0 shows that the
    // destructor sets the normal shape and does not bring the earlier one back.
    if (!c.unchanged && c.visibleAfter) {
        EXPECT_GT(video.cursorFirstLine(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, WindowCursor,
                         ::testing::Values(CursorCase{"Plain", 0, true, false},
                                           CursorCase{"ShowCursor", wfShowCursor, false, false},
                                           CursorCase{"KeepCursor", wfKeepCursor, false, true}),
                         zqtest::RowName{});

TEST_F(Window, MouseCursorIsHiddenThroughTheWholeDraw) {
    TestWindow w({5, 3, 30, 10}, "M");
    w.open();
    EXPECT_TRUE(w.mouseHiddenWhilePainting);
    // Hide and show calls have to balance: a counter left off 0 would mean that one of them had no
    // partner.
    EXPECT_EQ(zqm::machine().mouse().cursorCounter(), 0);
    EXPECT_TRUE(zqm::machine().mouse().cursorVisible());
}

TEST_F(Window, FrameCharactersAndStyles) {
    TestWindow w({5, 3, 30, 10}, "F");
    const char* expected[2] = {"\xC4\xB3\xDA\xBF\xD9\xC0", "\xCD\xBA\xC9\xBB\xBC\xC8"};
    for (int style = 0; style < 2; ++style) {
        for (int index = 0; index < 6; ++index) {
            const char* c = w.frameChar(style, index);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c[0], expected[style][index]);
            EXPECT_EQ(c[1], '\0');
        }
    }
    // Only styles 0 and 1 have characters, six each, and anything outside them gives null. Style 2
    // can still be set, so drawing has to cope without a character from here.
    EXPECT_EQ(w.frameChar(2, 0), nullptr);
    EXPECT_EQ(w.frameChar(0, 6), nullptr);
    EXPECT_EQ(w.frameStyle, 0);
    // The return value is the style before the call. The result 2 on the third call shows that 2
    // was accepted, and the 0 afterwards shows that 7 and -1 select style 0.
    EXPECT_EQ(w.setFrameStyle(1), 0);
    EXPECT_EQ(w.setFrameStyle(2), 1);
    EXPECT_EQ(w.setFrameStyle(7), 2);
    EXPECT_EQ(w.frameStyle, 0);
    EXPECT_EQ(w.setFrameStyle(-1), 0);
    EXPECT_EQ(w.frameStyle, 0);
}

TEST_F(Window, StyleTwoDrawsAFrameOfBlanks) {
    {
        TestWindow w({5, 3, 30, 10}, "Blank");
        w.setFrameStyle(2);
        w.draw(0, 0x30, 0x3F);
        EXPECT_EQ(cellAt(5, 3), 0x3F20);
        EXPECT_EQ(cellAt(28, 9), 0x3F20);
        EXPECT_EQ(cellAt(5, 6), 0x3F20);
        // The title is still drawn over the blank frame. The frame is 24 wide, so the bracket is
        // in column 12 - 2 = 10, which is screen column 5 + 10 - 1 = 14.
        EXPECT_EQ(textAt(14, 3, 7), "[Blank]");
    }
    EXPECT_EQ(screenCells(), original());
}

TEST_F(Window, SingleFrameIsTheConstructorsStyle) {
    TestWindow w({5, 3, 30, 10}, "S");
    w.draw(0, 0x30, 0x3F);
    EXPECT_EQ(cellAt(5, 3), 0x3FDA);
    EXPECT_EQ(cellAt(28, 9), 0x3FD9);
}

// With wfKeepBody the cell at (10, 6), inside the frame, keeps the character and attribute it had
// before the window was drawn.
TEST_F(Window, KeepBodyLeavesWhatWasThere) {
    TestWindow w({5, 3, 30, 10}, "K");
    w.draw(wfKeepBody, 0x30, 0x3F);
    EXPECT_EQ(cellAt(10, 6), original()[5 * 80 + 9]);
}

TEST_F(Window, NoShadowFlagDrawsNoShadow) {
    TestWindow w({5, 3, 30, 10}, "N");
    w.draw(wfNoShadow, 0x30, 0x3F);
    // (30, 6) lies in the shadow's columns and (20, 10) in its row. The flag leaves both cells
    // untouched, although the rectangle still includes them.
    EXPECT_EQ(cellAt(30, 6), original()[5 * 80 + 29]);
    EXPECT_EQ(cellAt(20, 10), original()[9 * 80 + 19]);
}

// The test is against the whole rectangle, so the shadow's last cell (30, 10) counts as inside. A
// plain object contains no point, not even (1, 1), although its screenRect() is the whole screen.
TEST_F(Window, ContainsPointCoversTheShadow) {
    TestWindow w({5, 3, 30, 10}, "P");
    EXPECT_TRUE(w.containsPoint({30, 10}));
    EXPECT_TRUE(w.containsPoint({5, 3}));
    EXPECT_FALSE(w.containsPoint({31, 10}));
    UiObject plain;
    EXPECT_FALSE(plain.containsPoint({1, 1}));
    EXPECT_EQ(plain.screenRect(), kScreenRect);
}

class WindowDeath : public Window {};

// The using-declaration makes copyText public in this class, so the test can call it without a
// window.
class TitleCopier : public UiWindow {
  public:
    using UiWindow::copyText;
};

// The constructor has already saved the area, and a second save would lose the buffer it holds.
// EXPECT_DEATH runs the call in a child process, so the window in this process stays intact and is
// destroyed normally.
TEST_F(WindowDeath, SaveUnderWhileHoldingABufferIsAnAssertion) {
    TestWindow w({5, 3, 30, 10}, "D");
    EXPECT_DEATH(w.saveUnder(), "Assertion failed: 0, file uiwin, line 235");
}

TEST_F(WindowDeath, TitleCopyFromNullIsAnAssertion) {
    // The text is matched as a pattern against the child's error output, so the condition, the
    // file name and the line number in the message all have to stay as they are.
    EXPECT_DEATH(TitleCopier::copyText(nullptr), "Assertion failed: s, file uiwin, line 125");
}

}  // namespace
