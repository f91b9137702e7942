// The text screen: 80x25 cells of video memory (character in the low byte, attribute in the
// high byte), the hardware cursor and the speaker, which only counts its beeps.
#pragma once

#include <array>
#include <cstdint>

namespace zqm {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

class Video {
  public:
    Video() { clear(); }

    // Positions are 0-based. Cells outside the screen read as 0 and are not written.
    uint16_t cell(int column, int row) const {
        return onScreen(column, row) ? cells_[index(column, row)] : 0;
    }
    void setCell(int column, int row, uint16_t value) {
        if (!onScreen(column, row)) return;
        cells_[index(column, row)] = value;
        ++writes_;
    }
    uint8_t character(int column, int row) const {
        return static_cast<uint8_t>(cell(column, row) & 0xFF);
    }
    uint8_t attribute(int column, int row) const {
        return static_cast<uint8_t>(cell(column, row) >> 8);
    }

    // The cursor as the CRT controller holds it: a position and the first and last scan line
    // of its shape; bit 5 of the first line turns it off.
    void setCursorPosition(int column, int row) {
        cursorColumn_ = column;
        cursorRow_ = row;
    }
    int cursorColumn() const { return cursorColumn_; }
    int cursorRow() const { return cursorRow_; }
    void setCursorShape(uint8_t firstLine, uint8_t lastLine);
    uint8_t cursorFirstLine() const { return cursorFirst_; }
    uint8_t cursorLastLine() const { return cursorLast_; }
    bool cursorVisible() const { return !(cursorFirst_ & 0x20); }

    // Cells written so far (on the screen), counted so that the keyboard can tell a program
    // that changes the screen between two looks from one that waits.
    uint32_t writes() const { return writes_; }

    void beep() { ++beeps_; }
    unsigned beeps() const { return beeps_; }

    // Blank light-grey cells, cursor at the top left as an underline, no beeps.
    void clear();

  private:
    static bool onScreen(int column, int row) {
        return column >= 0 && column < kScreenColumns && row >= 0 && row < kScreenRows;
    }
    // The cell's place in `cells_`, for a position on the screen.
    static std::size_t index(int column, int row) {
        return static_cast<std::size_t>(row) * kScreenColumns + static_cast<std::size_t>(column);
    }

    std::array<uint16_t, std::size_t{kScreenColumns} * kScreenRows> cells_{};
    int cursorColumn_ = 0;
    int cursorRow_ = 0;
    uint8_t cursorFirst_ = 6;
    uint8_t cursorLast_ = 7;
    unsigned beeps_ = 0;
    uint32_t writes_ = 0;
};

}  // namespace zqm
