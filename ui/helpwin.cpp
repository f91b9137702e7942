/*
 * Shows text in a centred window and waits for a key, all in the constructor: the text must be
 * copied before draw, which calls paintContents to write it, and getEvent then blocks.
 */
#include "ui/helpwin.h"

#include <cstring>

#include "ui/console.h"

namespace zquser {

// Six lines at width 50 give (15, 9, 65, 17): six text rows, two border rows and the shadow row.
UiRect UiHelpWindow::centredRect(int lines, int width) {
    int top = 12 - lines / 2;
    return UiRect(static_cast<int16_t>(40 - width / 2), static_cast<int16_t>(top),
                  static_cast<int16_t>(40 + width / 2), static_cast<int16_t>(top + lines + 2));
}

UiHelpWindow::UiHelpWindow(const char* text, const char* caption, int lines, int width)
    : UiWindow(centredRect(lines, width), caption) {
    if (text) {
        size_t length = std::strlen(text);
        helpText = new char[length + 1];
        std::memcpy(helpText, text, length + 1);
    }
    flags = wfNoWrap | wfNoResize | wfNoZoom | wfKeepCursor;
    setFrameStyle(1);
    draw(flags, attr::kHelpBody, attr::kHelpFrame);
    getEvent();
}

UiHelpWindow::~UiHelpWindow() {
    if (helpText) delete[] helpText;
}

int UiHelpWindow::paintContents(int) {
    console().gotoXY(1, 1);
    if (helpText) console().writeString(helpText);
    return 1;
}

}  // namespace zquser
