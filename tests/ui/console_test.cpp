// The text console: window, cursor, output rules and cell copies, on the machine's screen.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/cases.h"
#include "tests/support/screen_fixture.h"
#include "ui/console.h"

namespace {

using zqtest::attrAt;
using zqtest::charAt;
using zqtest::textAt;
using zquser::console;

// Exercises the text console by writing through it and reading the cells, the cursor and the beep
// count back from the simulated machine. Windows and cell copies use absolute screen coordinates
// from (1, 1) to (80, 25), while the cursor position is relative to the current window. The
// fixture's original() holds the screen as it was before the test, indexed by (y - 1) * 80 + (x -
// 1), and shows whether cells outside a window were left alone. A test that depends on the window,
// the attribute or the wrap advance sets it first, since output follows all three.
class Console : public zqtest::ScreenFixture {
  protected:
    zquser::TextConsole& con = console();
};

TEST_F(Console, SetWindowPutsTheCursorAtItsTopLeft) {
    con.setWindow(10, 5, 30, 9);
    EXPECT_EQ(con.windowInfo(), zquser::UiPoint(10, 5));
    EXPECT_EQ(con.whereX(), 1);
    EXPECT_EQ(con.whereY(), 1);
    // The video side counts from 0, so window column 1 at screen column 10 is 9 here, and row 5 is
    // 4.
    EXPECT_EQ(zqm::machine().video().cursorColumn(), 9);
    EXPECT_EQ(zqm::machine().video().cursorRow(), 4);
}

// Each row breaks one rule: an edge before 1, an edge past 80 or 25, or a pair of edges in the
// wrong order.
struct BadWindow {
    const char* name;
    int l, t, r, b;
};

class ConsoleBadWindow : public Console, public ::testing::WithParamInterface<BadWindow> {};

TEST_P(ConsoleBadWindow, InvalidWindowsAreIgnoredEntirely) {
    con.setWindow(10, 5, 30, 9);
    // The cursor is moved off (1, 1) because an accepted window sends it back there. If it still
    // stands at (3, 2), the bad call changed neither the window nor the cursor.
    con.gotoXY(3, 2);
    const BadWindow& w = GetParam();
    con.setWindow(w.l, w.t, w.r, w.b);
    EXPECT_EQ(con.window(), zquser::UiRect(10, 5, 30, 9));
    EXPECT_EQ(con.whereX(), 3);
    EXPECT_EQ(con.whereY(), 2);
}

INSTANTIATE_TEST_SUITE_P(Windows, ConsoleBadWindow,
                         ::testing::Values(BadWindow{"LeftOfTheScreen", 0, 1, 10, 10},
                                           BadWindow{"AboveTheScreen", 1, 0, 10, 10},
                                           BadWindow{"RightOfTheScreen", 1, 1, 81, 10},
                                           BadWindow{"BelowTheScreen", 1, 1, 10, 26},
                                           BadWindow{"LeftPastRight", 11, 1, 10, 10},
                                           BadWindow{"TopPastBottom", 1, 11, 10, 10}),
                         zqtest::RowName{});

// Equal edges are valid, even in the last cell of the screen; only a left edge past the right one
// or a top past the bottom is refused.
TEST_F(Console, TheSmallestValidWindowIsOneCell) {
    con.setWindow(10, 5, 30, 9);
    con.setWindow(80, 25, 80, 25);
    EXPECT_EQ(con.window(), zquser::UiRect(80, 25, 80, 25));
}

TEST_F(Console, GotoOutsideTheWindowLeavesTheCursor) {
    con.setWindow(10, 5, 30, 9);
    con.gotoXY(4, 3);
    // The window is 30 - 10 + 1 = 21 columns by 9 - 5 + 1 = 5 rows, so 22 and 6 are the first
    // values past it. The position is refused as a whole: with (22, 1) the valid row is not taken
    // over either.
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {22, 1}, {1, 6}, {-1, 3}}) {
        con.gotoXY(x, y);
        EXPECT_EQ(con.whereX(), 4);
        EXPECT_EQ(con.whereY(), 3);
    }
    con.gotoXY(21, 5);
    EXPECT_EQ(con.whereX(), 21);
    EXPECT_EQ(con.whereY(), 5);
}

TEST_F(Console, WritesAtTheCursorInTheCurrentAttribute) {
    con.setWindow(10, 5, 30, 9);
    con.setAttribute(0x1E);
    con.gotoXY(2, 3);
    con.writeString("abc");
    // Window position (2, 3) is screen column 10 + 2 - 1 = 11 and row 5 + 3 - 1 = 7. After three
    // characters the cursor is at window column 5, which is screen column 14, where the formatted
    // text goes on.
    EXPECT_EQ(textAt(11, 7, 3), "abc");
    EXPECT_EQ(attrAt(11, 7), 0x1E);
    EXPECT_EQ(attrAt(13, 7), 0x1E);
    EXPECT_EQ(con.whereX(), 5);
    con.writeFormatted("[%s:%04X]", "x", 0xBEEFu);
    EXPECT_EQ(textAt(14, 7, 8), "[x:BEEF]");
}

struct ControlCase {
    const char* name;
    const char* text;
    int x, y;  // cursor afterwards, window-relative
};

class ControlCharacters : public Console, public ::testing::WithParamInterface<ControlCase> {};

// The cursor starts at (5, 2), away from every edge of the window, so no case can scroll or wrap.
// Six backspaces are more than the four columns to its left: the cursor stops in column 1 and does
// not climb to the row above.
TEST_P(ControlCharacters, MoveTheCursorWithoutWriting) {
    const ControlCase& c = GetParam();
    con.setWindow(10, 5, 30, 9);
    zqtest::Screen before = zqtest::screenCells();
    con.gotoXY(5, 2);
    con.writeString(c.text);
    EXPECT_EQ(con.whereX(), c.x);
    EXPECT_EQ(con.whereY(), c.y);
    EXPECT_EQ(zqtest::screenCells(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ControlCharacters,
    ::testing::Values(ControlCase{"CarriageReturn", "\r", 1, 2},
                      ControlCase{"LineFeedKeepsTheColumn", "\n", 5, 3},
                      ControlCase{"Backspace", "\b", 4, 2},
                      ControlCase{"BackspaceStopsAtColumnOne", "\b\b\b\b\b\b", 1, 2},
                      ControlCase{"CrLf", "\r\n", 1, 3}, ControlCase{"Bell", "\a", 5, 2}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Console, BellBeepsOncePerCharacter) {
    con.writeString("\a\a");
    EXPECT_EQ(zqm::machine().video().beeps(), 2u);
}

// The wrap advance is the number of rows the cursor goes down when a line is full. With 0, "abcde"
// fills the row, the cursor returns to column 1, and "fg" lands on "ab", giving "fgcde".
TEST_F(Console, WithoutWrapAdvanceTextPastTheEdgeOverwritesTheSameRow) {
    con.setWindow(10, 5, 14, 7);  // 5 columns, 3 rows
    con.setWrapAdvance(0);
    con.writeString("abcdefg");
    EXPECT_EQ(textAt(10, 5, 5), "fgcde");
    EXPECT_EQ(con.whereX(), 3);
    EXPECT_EQ(con.whereY(), 1);
}

TEST_F(Console, WithWrapAdvanceTextContinuesOnTheNextRow) {
    con.setWindow(10, 5, 14, 7);
    con.setWrapAdvance(1);
    con.writeString("abcdefg");
    EXPECT_EQ(textAt(10, 5, 5), "abcde");
    EXPECT_EQ(textAt(10, 6, 2), "fg");
    EXPECT_EQ(con.whereX(), 3);
    EXPECT_EQ(con.whereY(), 2);
}

class ConsoleWrapAdvance : public Console, public ::testing::WithParamInterface<int> {};

// The wrap takes place as soon as the last column is written, not when the next character arrives.
// With advance 1 the fifth character on the bottom row therefore scrolls the window at once:
// "12345" moves up to row 6 and the cursor waits on a fresh blank row. With advance 0 it only
// returns to column 1.
TEST_P(ConsoleWrapAdvance, FullLineOnTheBottomRowScrollsOnlyWithWrapAdvance) {
    const int advance = GetParam();
    con.setWindow(10, 5, 14, 7);
    con.setAttribute(0x30);
    con.clearWindow();
    con.writeString("top");
    con.gotoXY(1, 3);
    con.setWrapAdvance(advance);
    con.writeString("12345");
    if (advance == 0) {
        EXPECT_EQ(textAt(10, 5, 5), "top  ");
        EXPECT_EQ(textAt(10, 7, 5), "12345");
    } else {
        EXPECT_EQ(textAt(10, 5, 5), "     ");  // the top row scrolled away
        EXPECT_EQ(textAt(10, 6, 5), "12345");
        EXPECT_EQ(textAt(10, 7, 5), "     ");
        // The row that scrolls in is filled with blanks in the current attribute.
        EXPECT_EQ(attrAt(14, 7), 0x30);
    }
    EXPECT_EQ(con.whereX(), 1);
    EXPECT_EQ(con.whereY(), 3);
}

INSTANTIATE_TEST_SUITE_P(Advances, ConsoleWrapAdvance, ::testing::Values(0, 1),
                         [](const auto& test) { return "advance" + std::to_string(test.param); });

// Four lines in a window of three rows scroll it once, and "a" is lost. Each line feed is paired
// with a carriage return because a line feed alone keeps the column.
TEST_F(Console, LineFeedOnTheBottomRowScrollsWhateverTheWrapAdvance) {
    con.setWindow(10, 5, 14, 7);
    con.setAttribute(0x70);
    con.clearWindow();
    con.writeString("a\r\nb\r\nc\r\nd");
    EXPECT_EQ(textAt(10, 5, 1), "b");
    EXPECT_EQ(textAt(10, 6, 1), "c");
    EXPECT_EQ(textAt(10, 7, 1), "d");
    // Outside the window nothing moved.
    EXPECT_EQ(zqtest::cellAt(9, 5), original()[4 * 80 + 8]);
    EXPECT_EQ(zqtest::cellAt(15, 7), original()[6 * 80 + 14]);
    EXPECT_EQ(zqtest::cellAt(10, 8), original()[7 * 80 + 9]);
}

TEST_F(Console, ClearWindowAndClearToEndOfLineStayInsideTheWindow) {
    con.setWindow(10, 5, 14, 7);
    con.setAttribute(0x1B);
    con.clearWindow();
    EXPECT_EQ(con.whereX(), 1);
    // A cell holds the attribute in its high byte and the character in its low byte, so 0x1B20 is
    // a blank in attribute 0x1B.
    for (int y = 5; y <= 7; ++y)
        for (int x = 10; x <= 14; ++x) EXPECT_EQ(zqtest::cellAt(x, y), 0x1B20);
    EXPECT_EQ(zqtest::cellAt(15, 5), original()[4 * 80 + 14]);
    con.writeString("abcde");
    con.gotoXY(3, 1);
    con.setAttribute(0x70);
    // Clears from the cursor to the window's right edge, here columns 12 to 14, in the attribute
    // set just before. The two cells to the left keep 0x1B, and the cursor does not move.
    con.clearToEndOfLine();
    EXPECT_EQ(textAt(10, 5, 5), "ab   ");
    EXPECT_EQ(attrAt(12, 5), 0x70);
    EXPECT_EQ(attrAt(11, 5), 0x1B);
    EXPECT_EQ(zqtest::cellAt(15, 5), original()[4 * 80 + 14]);
    EXPECT_EQ(con.whereX(), 3);
}

TEST_F(Console, CellCopiesAreExactAndRowByRow) {
    // Three columns by two rows at two bytes a cell, the character first and then the attribute.
    // Cell i = 4 is column 5 + 4 % 3 = 6, row 3 + 4 / 3 = 4, and lies in bytes 8 and 9.
    uint8_t buffer[3 * 2 * 2];
    con.readCells(5, 3, 7, 4, buffer);
    for (int i = 0; i < 6; ++i) {
        int x = 5 + i % 3, y = 3 + i / 3;
        EXPECT_EQ(buffer[i * 2], charAt(x, y));
        EXPECT_EQ(buffer[i * 2 + 1], attrAt(x, y));
    }
    con.writeCells(70, 20, 72, 21, buffer);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(zqtest::cellAt(70 + i % 3, 20 + i / 3), zqtest::cellAt(5 + i % 3, 3 + i / 3));
    // Copies take absolute coordinates whatever the current window.
    con.setWindow(40, 10, 50, 12);
    uint8_t one[2] = {'Z', 0x4E};
    con.writeCells(1, 1, 1, 1, one);
    EXPECT_EQ(zqtest::cellAt(1, 1), 0x4E5A);
}

// A rectangle partly off the screen is refused whole, not clipped: columns 79 and 80 exist, yet
// nothing is read from them. Any byte still at 0xAA was not written.
TEST_F(Console, CellCopiesOffTheScreenTouchNothing) {
    uint8_t buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    con.readCells(79, 1, 81, 1, buffer);
    con.readCells(5, 5, 4, 5, buffer);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAA);
    con.writeCells(0, 1, 2, 1, buffer);
    con.writeCells(1, 25, 1, 26, buffer);
    EXPECT_EQ(zqtest::screenCells(), original());
}

TEST_F(Console, CursorShapes) {
    auto& video = zqm::machine().video();
    con.setCursorShape(zquser::kCursorHidden);
    EXPECT_FALSE(video.cursorVisible());
    con.setCursorShape(zquser::kCursorNormal);
    EXPECT_TRUE(video.cursorVisible());
    EXPECT_GT(video.cursorFirstLine(), 0);  // an underline, not a block
    con.setCursorShape(zquser::kCursorBlock);
    EXPECT_EQ(video.cursorFirstLine(), 0);
    con.setCursorShape(7);
    EXPECT_EQ(video.cursorFirstLine(), 0);
}

// No window is set here, so the positions are those of the whole screen and equal the absolute
// ones.
TEST_F(Console, ReportsTheCursorTheDebuggerLeft) {
    // The fixture left the hardware cursor at column 11, row 21.
    EXPECT_EQ(con.whereX(), 11);
    EXPECT_EQ(con.whereY(), 21);
}

}  // namespace
