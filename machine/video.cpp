#include "machine/video.h"

namespace zqm {
namespace {

bool onScreen(int column, int row) {
    return column >= 0 && column < kScreenColumns && row >= 0 && row < kScreenRows;
}

}  // namespace

uint16_t Video::cell(int column, int row) const {
    return onScreen(column, row) ? cells_[row * kScreenColumns + column] : 0;
}

void Video::setCell(int column, int row, uint16_t value) {
    if (!onScreen(column, row)) return;
    cells_[row * kScreenColumns + column] = value;
    ++writes_;
}

void Video::setCursorPosition(int column, int row) {
    cursorColumn_ = column;
    cursorRow_ = row;
}

void Video::setCursorShape(uint8_t firstLine, uint8_t lastLine) {
    cursorFirst_ = firstLine;
    cursorLast_ = lastLine;
}

void Video::clear() {
    cells_.fill(0x0720);
    cursorColumn_ = 0;
    cursorRow_ = 0;
    cursorFirst_ = 6;
    cursorLast_ = 7;
    beeps_ = 0;
}

}  // namespace zqm
