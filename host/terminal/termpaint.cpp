/*
 * Works out what a terminal should show for a PC text screen, without writing to one. Colours,
 * cursor form and the dropped-keys notice depend on their arguments alone. ScreenDiff keeps the
 * cells of the last paint: capture() copies the video's cells row by row, and update() compares
 * such a copy with them and returns the runs to redraw.
 */
#include "host/terminal/termpaint.h"

#include "machine/keyboard.h"

namespace zqhost {

int ansiColour(int pcColour) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The table swaps bits 0 and 2, and bit 3, brightness, passes through: 12 (4 + 8) becomes 1 +
    // 8 = 9.
    return kAnsi[pcColour & 7] | (pcColour & 8);
}

TermColours attributeColours(uint8_t attribute, bool brightBackgrounds) {
    int background = (attribute >> 4) & (brightBackgrounds ? 0x0F : 0x07);
    return {ansiColour(attribute & 0x0F), ansiColour(background)};
}

CursorForm cursorForm(uint8_t firstLine, uint8_t lastLine) {
    if (firstLine & 0x20) return CursorForm::Hidden;
    int first = firstLine & 0x1F, last = lastLine & 0x1F;
    // Lines count inclusively: 6 to 7 is two, an underline; 4 to 7 is four, a block.
    if (last < first || last - first + 1 >= 4) return CursorForm::Block;
    return CursorForm::Underline;
}

ScreenDiff::Cells ScreenDiff::capture(const zqm::Video& video) {
    Cells cells{};
    for (int row = 0; row < zqm::kScreenRows; ++row)
        for (int column = 0; column < zqm::kScreenColumns; ++column)
            cells[static_cast<size_t>(row) * zqm::kScreenColumns + static_cast<size_t>(column)] =
                video.cell(column, row);
    return cells;
}

std::vector<CellRun> ScreenDiff::update(const Cells& now) {
    std::vector<CellRun> runs;
    for (int row = 0; row < zqm::kScreenRows; ++row) {
        size_t first = static_cast<size_t>(row) * zqm::kScreenColumns;
        const uint16_t* was = &painted_[first];
        const uint16_t* is = &now[first];
        int column = 0;
        while (column < zqm::kScreenColumns) {
            if (valid_ && was[column] == is[column]) {
                ++column;
                continue;
            }
            // Neighbouring changes share one run, which never crosses a row; while valid_ is false
            // each row is one full-width run.
            int start = column;
            while (column < zqm::kScreenColumns && (!valid_ || was[column] != is[column])) ++column;
            runs.push_back({row, start, column - start});
        }
    }
    // Must follow the loop, because `was` points into painted_.
    painted_ = now;
    valid_ = true;
    return runs;
}

std::string droppedKeysNotice(unsigned dropped) {
    if (dropped == 0) return "";
    return std::to_string(dropped) + (dropped == 1 ? " key" : " keys") + " dropped: more than " +
           std::to_string(zqm::Keyboard::kHoldMost) + " typed ahead";
}

}  // namespace zqhost
