// A text on the whole of the debugger's screen, a screenful at a time: a title line, the text's
// first lines held at the top where they name its columns (a note and a header, say), the
// lines below them, and a line of the keys. Up, Down, PgUp, PgDn, Home and End scroll it, Left and
// Right move across lines wider than the screen; where it stands is kept by its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqhost {

// The first line and column shown, of the lines below the header.
struct ViewPosition {
    size_t top = 0;
    size_t left = 0;
    bool operator==(const ViewPosition&) const = default;
};

class TextView {
  public:
    // The screen's rows and columns the text has: row 0 is the title's, row 24 the keys'.
    static constexpr int kFirstRow = 1, kLastRow = 23;
    // Column 0 and column 79 mark a line that goes on to the left or right.
    static constexpr size_t kColumns = 78;
    // How far Left and Right move.
    static constexpr size_t kSideStep = 8;

    // The text's first `headerLines` lines (at most kMostHeaderLines) stay at the top.
    static constexpr size_t kMostHeaderLines = 4;
    TextView(std::string title, std::string text, size_t headerLines);
    TextView(TextView&&) = default;
    TextView& operator=(TextView&&) = default;

    // The lines below the header lines, and the widest line's length, theirs included.
    size_t lines() const { return lines_.size(); }
    size_t width() const { return width_; }
    // Rows the lines below the header have on the screen.
    size_t bodyRows() const;

    // A scrolling key moves the view and is taken (true); any other key is not.
    bool scroll(uint16_t code);
    ViewPosition position() const { return position_; }
    // Held within the text: past its end the last screenful.
    void setPosition(ViewPosition position);

    // The whole screen.
    void draw() const;

  private:
    size_t lastTop() const;
    size_t lastLeft() const;
    void drawLine(int row, std::string_view line, uint8_t attribute) const;
    std::string placeText() const;

    std::string title_;
    std::string text_;
    std::vector<std::string_view> header_;
    std::vector<std::string_view> lines_;
    size_t width_ = 0;
    ViewPosition position_;
};

}  // namespace zqhost
