/*
 * Sets the cursor's shape and blanks the screen; clearing leaves the running count of cell writes
 * alone.
 */
#include "machine/video.h"

namespace zqm {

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
