#include "ui/console.h"

#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "base/programstate.h"

namespace zquser {
namespace {

bool validRect(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= kScreenWidth && bottom <= kScreenHeight &&
           left <= right && top <= bottom;
}

}  // namespace

namespace {
TextConsole theConsole;
ZQ_PROGRAM_STATE(theConsole);
}  // namespace

TextConsole& console() {
    return theConsole;
}

void TextConsole::setWindow(int left, int top, int right, int bottom) {
    // Checked while the values are still int: narrowed first, 65537 would become 1 and pass.
    if (!validRect(left, top, right, bottom)) return;
    window_ = UiRect(static_cast<int16_t>(left), static_cast<int16_t>(top),
                     static_cast<int16_t>(right), static_cast<int16_t>(bottom));
    place(1, 1);
}

// The hardware cursor is the one truth of the cursor position, so that the debugger's cursor
// is what the console reports before any window has moved it.
void TextConsole::place(int x, int y) {
    // One is subtracted for the relative position and one for the 0-based screen: window column 6
    // with x = 1 gives 6 + 1 - 2 = 5.
    platform::setCursorPosition(window_.x1 + x - 2, window_.y1 + y - 2);
}

int TextConsole::whereX() const {
    // Inverse of place. The result can lie below 1 or beyond the width when the cursor is outside
    // the window.
    return platform::cursorColumn() + 2 - window_.x1;
}

int TextConsole::whereY() const {
    return platform::cursorRow() + 2 - window_.y1;
}

void TextConsole::gotoXY(int x, int y) {
    if (x < 1 || y < 1 || x > window_.width() || y > window_.height()) return;
    place(x, y);
}

void TextConsole::clearWindow() {
    uint16_t blank = makeCell(' ', attribute_);
    for (int row = window_.y1; row <= window_.y2; ++row)
        for (int column = window_.x1; column <= window_.x2; ++column)
            platform::setVideoCell(column - 1, row - 1, blank);
    place(1, 1);
}

void TextConsole::clearToEndOfLine() {
    int row = platform::cursorRow();
    // The column is 0-based here, so stopping before x2 still clears the window's last column. The
    // cursor stays where it is.
    for (int column = platform::cursorColumn(); column < window_.x2; ++column)
        platform::setVideoCell(column, row, makeCell(' ', attribute_));
}

void TextConsole::scrollUp() {
    // Goes from the top down so that each row is read before it is overwritten. A window of one
    // row skips this loop and is only blanked.
    for (int row = window_.y1; row < window_.y2; ++row)
        for (int column = window_.x1; column <= window_.x2; ++column)
            platform::setVideoCell(column - 1, row - 1, platform::videoCell(column - 1, row));
    for (int column = window_.x1; column <= window_.x2; ++column)
        platform::setVideoCell(column - 1, window_.y2 - 1, makeCell(' ', attribute_));
}

void TextConsole::writeChar(char c) {
    int w = window_.width(), h = window_.height();
    // A cursor that something else left outside the window writes at its nearest edge.
    int x = whereX(), y = whereY();
    x = x < 1 ? 1 : x > w ? w : x;
    y = y < 1 ? 1 : y > h ? h : y;
    switch (static_cast<unsigned char>(c)) {
        case '\r':
            x = 1;
            break;
        case '\n':
            ++y;
            break;
        case '\b':
            if (x > 1) --x;
            break;
        case '\a':
            platform::beep();
            break;
        default:
            platform::setVideoCell(window_.x1 + x - 2, window_.y1 + y - 2,
                                   makeCell(static_cast<uint8_t>(c), attribute_));
            // Wraps as soon as the last column is filled, not at the next character, so with an
            // advance of 1 a character in the bottom-right cell scrolls at once. With 0, later
            // text overwrites the same row.
            if (++x > w) {
                x = 1;
                y += wrapAdvance_;
            }
            break;
    }
    // y was clamped to h and grows by at most one per character, so a single scroll is enough.
    if (y > h) {
        scrollUp();
        y = h;
    }
    place(x, y);
}

void TextConsole::putChar(int column, int row, char c) {
    platform::setVideoCell(column - 1, row - 1, makeCell(static_cast<uint8_t>(c), attribute_));
}

void TextConsole::writeString(const char* text) {
    if (!text) return;
    for (; *text; ++text) writeChar(*text);
}

void TextConsole::writeFormatted(const char* format, ...) {
    // A screen holds 2000 cells; what the toolkit formats is a title or a line of a window.
    char text[2048];
    va_list args;
    va_start(args, format);
    // Longer results are cut to 2047 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    writeString(text);
}

void TextConsole::readCells(int left, int top, int right, int bottom, void* buffer) const {
    if (!validRect(left, top, right, bottom)) return;
    auto* out = static_cast<uint8_t*>(buffer);
    // The buffer must hold width * height * 2 bytes; nothing here checks its size.
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            uint16_t cell = platform::videoCell(column - 1, row - 1);
            *out++ = static_cast<uint8_t>(cell);
            *out++ = static_cast<uint8_t>(cell >> 8);
        }
    }
}

void TextConsole::writeCells(int left, int top, int right, int bottom, const void* buffer) {
    if (!validRect(left, top, right, bottom)) return;
    auto* in = static_cast<const uint8_t*>(buffer);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            platform::setVideoCell(column - 1, row - 1, makeCell(in[0], in[1]));
            in += 2;
        }
    }
}

void TextConsole::setCursorShape(int shape) {
    switch (shape) {
        case kCursorHidden:
            platform::setCursorShape(0x20, 0x00);
            break;
        case kCursorBlock:
            platform::setCursorShape(0, 7);
            break;
        case kCursorNormal:
            platform::setCursorShape(6, 7);
            break;
        default:
            break;
    }
}

}  // namespace zquser
