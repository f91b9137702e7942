// A window class for tests: paints a text into its body and counts its paints, with the
// minimum sizes a test asks for.
#pragma once

#include <string>

#include "machine/machine.h"
#include "ui/console.h"
#include "ui/uiwin.h"

namespace zqtest {

class TestWindow : public zquser::UiWindow {
  public:
    TestWindow(zquser::UiRect r, const char* caption, uint16_t minW = 6, uint16_t minH = 4)
        : UiWindow(r, caption), minW_(minW), minH_(minH) {}

    // The calling order of every window class.
    void open(uint16_t windowFlags = 0, uint16_t bodyColour = 0x1E, uint16_t frameColour = 0x1F) {
        flags = windowFlags;
        setFrameStyle(1);
        draw(flags, bodyColour, frameColour);
    }

    int paintContents(int full) override {
        ++paints;
        if (full) ++fullPaints;
        lastWrap = zquser::console().wrapAdvance();
        mouseHiddenWhilePainting = !zqm::machine().mouse().cursorVisible();
        zquser::console().writeString(body.c_str());
        return 1;
    }
    uint16_t minWidth() override { return minW_; }
    uint16_t minHeight() override { return minH_; }

    std::string body;
    int paints = 0;
    int fullPaints = 0;
    int lastWrap = -1;
    bool mouseHiddenWhilePainting = false;

  private:
    uint16_t minW_, minH_;
};

}  // namespace zqtest
