// uisel: the Selector Window that the hot key opens, a list of descriptor-table selectors, one
// per row, with base, limit and access byte (and the owning module in the 16-bit build).
// The list keeps nothing: every row is computed from its selector at each paint.
#pragma once

#include <cstdint>

#include "base/build.h"
#include "ui/uiwin.h"

namespace zquser {

class UiSelectorWindow : public UiWindow {
  public:
    UiSelectorWindow(UiRect frame, const char* caption);
    ~UiSelectorWindow() override;

    int paintContents(int full) override;
    uint16_t minWidth() override;

    // The modal key loop; returns 0 when the user closes the window.
    virtual int run();
    // The row of one selector, in a buffer the next call overwrites.
    virtual char* lineText(uint16_t selector);

    // The selector the command keys act on.
    uint16_t currentSelector() const {
        return static_cast<uint16_t>(topSelector + 8 * highlightRow);
    }

    uint16_t topSelector = 7;  // local entry 0 at privilege level 3
    NatInt highlightRow = 0;   // among the visible rows

  private:
    // Height of the client area: the number of visible rows.
    int rows() const { return client.height(); }
    // The keys of run(): a move of the list or its highlight (false for a key that is none),
    // and the windows and the dialog opened over it.
    bool moveKey(uint16_t key);
    void openDetailView();
    void openDump();
    void askSelector();
};

// Runs the selector browser as a modal pop-up; returns when the user has closed it, with the
// debugger's screen, text window and cursor restored.
void runSelectorPopup(uint32_t targetProcess);

}  // namespace zquser
