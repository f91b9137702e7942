// The move/re-size outline: a light-green single frame titled " Move " over a window, moved
// with the arrows and re-sized with the shifted keypad arrows, then accepted or cancelled. The
// window itself stays put until its getEvent applies the result.
#pragma once

#include <cstdint>

#include "ui/uiwin.h"

namespace zquser {

class UiMoveFrame : public UiWindow {
  public:
    // Saves `window` (the target) in its current appearance and draws the outline over it.
    explicit UiMoveFrame(UiWindow* window);
    ~UiMoveFrame() override;

    uint16_t minWidth() override;
    uint16_t minHeight() override;
    // True when the user accepts (Enter, Ctrl-F5), false when the user cancels (Esc, Alt-F3,
    // a click inside the outline).
    virtual bool run();

    UiWindow* target;  // not owned
    uint16_t targetMinWidth;
    uint16_t targetMinHeight;
};

}  // namespace zquser
