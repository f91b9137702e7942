// The help and message window: a fixed text in a centred, double-framed window that waits for
// one key. The whole interaction happens in the constructor; destroying the window puts the
// screen back. Callers create it as a local object.
#pragma once

#include "ui/uiwin.h"

namespace zquser {

class UiHelpWindow : public UiWindow {
  public:
    // `text` is code page 437 with lines separated by "\r\n"; `lines` text rows are shown in a
    // window `width` wide (callers pass even widths).
    UiHelpWindow(const char* text, const char* caption, int lines, int width);
    ~UiHelpWindow() override;

    int paintContents(int full) override;

    // The outer rectangle for `lines` rows and `width` columns, centred on the screen.
    static UiRect centredRect(int lines, int width);

    char* helpText = nullptr;
};

}  // namespace zquser
