// Screen geometry of the toolkit: 1-based cells on the fixed 80x25 text screen, inclusive
// rectangles, the cell and attribute encoding and the box-drawing characters.
#pragma once

#include <cstdint>

namespace zquser {

inline constexpr int16_t kScreenWidth = 80;
inline constexpr int16_t kScreenHeight = 25;

struct UiPoint {
    int16_t x = 0;
    int16_t y = 0;

    constexpr UiPoint() = default;
    constexpr UiPoint(int16_t px, int16_t py) : x(px), y(py) {}

    constexpr UiPoint& operator+=(const UiPoint& o) {
        x = static_cast<int16_t>(x + o.x);
        y = static_cast<int16_t>(y + o.y);
        return *this;
    }
    constexpr UiPoint& operator-=(const UiPoint& o) {
        x = static_cast<int16_t>(x - o.x);
        y = static_cast<int16_t>(y - o.y);
        return *this;
    }
    constexpr bool operator==(const UiPoint&) const = default;
};

// Both corners inclusive. (0, 0, 0, 0) stands for a rectangle not yet set.
struct UiRect {
    int16_t x1 = 0;
    int16_t y1 = 0;
    int16_t x2 = 0;
    int16_t y2 = 0;

    constexpr UiRect() = default;
    constexpr UiRect(int16_t left, int16_t top, int16_t right, int16_t bottom)
        : x1(left), y1(top), x2(right), y2(bottom) {}

    constexpr UiPoint topLeft() const { return {x1, y1}; }
    constexpr UiPoint bottomRight() const { return {x2, y2}; }

    // Corner by corner: += (1, 1, -1, -1) insets by one cell on every side.
    constexpr UiRect& operator+=(const UiRect& o) {
        x1 = static_cast<int16_t>(x1 + o.x1);
        y1 = static_cast<int16_t>(y1 + o.y1);
        x2 = static_cast<int16_t>(x2 + o.x2);
        y2 = static_cast<int16_t>(y2 + o.y2);
        return *this;
    }
    constexpr UiRect& operator-=(const UiRect& o) {
        x1 = static_cast<int16_t>(x1 - o.x1);
        y1 = static_cast<int16_t>(y1 - o.y1);
        x2 = static_cast<int16_t>(x2 - o.x2);
        y2 = static_cast<int16_t>(y2 - o.y2);
        return *this;
    }
    constexpr bool operator==(const UiRect&) const = default;

    // Corners given in either order still give a positive size.
    constexpr int16_t width() const {
        return static_cast<int16_t>((x2 > x1 ? x2 - x1 : x1 - x2) + 1);
    }
    constexpr int16_t height() const {
        return static_cast<int16_t>((y2 > y1 ? y2 - y1 : y1 - y2) + 1);
    }
    constexpr int32_t area() const { return int32_t{width()} * height(); }
    constexpr bool contains(const UiPoint& p) const {
        return x1 <= p.x && p.x <= x2 && y1 <= p.y && p.y <= y2;
    }
};

inline constexpr UiRect kScreenRect{1, 1, kScreenWidth, kScreenHeight};
inline constexpr UiRect kInset{1, 1, -1, -1};

constexpr int signOf(int value) {
    return (value > 0) - (value < 0);
}

// A screen cell: code page 437 character in the low byte, attribute in the high byte.
constexpr uint16_t makeCell(uint8_t character, uint8_t attribute) {
    return static_cast<uint16_t>(character | (attribute << 8));
}

// Attribute bytes: foreground in bits 0-3, background in bits 4-6, blink in bit 7.
namespace attr {
inline constexpr uint8_t kShadow = 0x08;         // dark grey on black, character kept
inline constexpr uint8_t kSelectorBody = 0x30;   // black on cyan
inline constexpr uint8_t kSelectorFrame = 0x3F;  // white on cyan
inline constexpr uint8_t kHighlight = 0x1E;      // yellow on blue: list highlight, dump body
inline constexpr uint8_t kBlueFrame = 0x1F;      // white on blue: dump, detail, input text
inline constexpr uint8_t kDetailBody = 0x1B;     // light cyan on blue
inline constexpr uint8_t kHelpBody = 0x70;       // black on light grey
inline constexpr uint8_t kHelpFrame = 0x7F;      // white on light grey: help, input dialog
// The move/re-size outline: light green on the framed window's frame background.
constexpr uint8_t outline(uint8_t frame) {
    return static_cast<uint8_t>((frame & 0xF0) | 0x0A);
}
}  // namespace attr

// Box-drawing characters, six per style in the order horizontal, vertical, top-left,
// top-right, bottom-right, bottom-left; style 0 single lines, style 1 double.
enum BoxPart : int {
    kBoxHorizontal,
    kBoxVertical,
    kBoxTopLeft,
    kBoxTopRight,
    kBoxBottomRight,
    kBoxBottomLeft
};
inline constexpr uint8_t kBoxChars[12] = {0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0,
                                          0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8};

}  // namespace zquser
