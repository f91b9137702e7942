// The text console the toolkit draws through: one current text window, attribute, cursor,
// cursor shape and wrap advance, shared by every window. It writes the machine's video memory
// directly; the hardware cursor follows the console's cursor.
//
// Positions given to gotoXY and reported by whereX / whereY are relative to the current text
// window and 1-based; readCells, writeCells and setWindow take absolute screen coordinates.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "ui/geometry.h"

namespace zquser {

enum CursorShape : int { kCursorHidden = 0, kCursorBlock = 1, kCursorNormal = 2 };

class TextConsole {
  public:
    // Ignored entirely unless 1 <= left <= right <= 80 and 1 <= top <= bottom <= 25; puts the
    // cursor at the window's (1, 1).
    void setWindow(int left, int top, int right, int bottom);
    void setWindow(const UiRect& r) { setWindow(r.x1, r.y1, r.x2, r.y2); }
    UiRect window() const { return window_; }
    // The window's top-left corner: absolute = relative + origin - 1.
    UiPoint windowInfo() const { return window_.topLeft(); }

    // Ignored when the position lies outside the current window.
    void gotoXY(int x, int y);
    int whereX() const;
    int whereY() const;

    void setAttribute(uint8_t attribute) { attribute_ = attribute; }
    uint8_t attribute() const { return attribute_; }

    void clearWindow();
    void clearToEndOfLine();

    // Write at the cursor in the current attribute: CR to column 1, LF one row down, BS one
    // column left (not past column 1), BEL beeps; other bytes become cells. Passing the right
    // edge returns to column 1 and moves down by the wrap advance; passing the bottom row
    // scrolls the window up one row.
    void writeChar(char c);
    // One character in the current attribute at a screen cell (1-based), without moving the
    // cursor or looking at the window.
    void putChar(int column, int row, char c);
    void writeString(const char* text);
    [[gnu::format(printf, 2, 3)]] void writeFormatted(const char* format, ...);

    // Cell buffers hold the rectangle row by row, 2 bytes a cell (character, attribute). A
    // rectangle not wholly on the screen, or with its corners reversed, copies nothing.
    void readCells(int left, int top, int right, int bottom, void* buffer) const;
    void writeCells(int left, int top, int right, int bottom, const void* buffer);
    void readCells(const UiRect& r, void* buffer) const {
        readCells(r.x1, r.y1, r.x2, r.y2, buffer);
    }
    void writeCells(const UiRect& r, const void* buffer) {
        writeCells(r.x1, r.y1, r.x2, r.y2, buffer);
    }

    // kCursorHidden, kCursorBlock or kCursorNormal (underline); other values are ignored.
    void setCursorShape(int shape);

    // 0 or 1: the rows the cursor moves down when text passes the right edge.
    void setWrapAdvance(int rows) { wrapAdvance_ = rows ? 1 : 0; }
    int wrapAdvance() const { return wrapAdvance_; }

  private:
    void place(int x, int y);
    void scrollUp();
    void newRow();

    UiRect window_{kScreenRect};
    uint8_t attribute_ = 0x07;
    int wrapAdvance_ = 0;
};

// The one console of the program.
TextConsole& console();

}  // namespace zquser
