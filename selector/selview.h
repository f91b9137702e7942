// The selector detail view: one selector's base, limit and access byte with the rights in
// words, the module that owns it and, in the 16-bit build, the size, date and time of that
// module's file.
#pragma once

#include <cstdint>

#include "ui/uiwin.h"

namespace zquser {

class UiSelectorView : public UiWindow {
  public:
    explicit UiSelectorView(uint16_t shown);
    ~UiSelectorView() override;

    int paintContents(int full) override;

    // The modal loop; returns 1 when the user closes the view.
    virtual int run();
    // The access byte in words, in a buffer the next call overwrites.
    virtual const char* rightsText(uint8_t byte);

    uint16_t selector;
    // As the last paint read them.
    uint32_t limit = 0;
    uint32_t base = 0;
    uint8_t access = 0;
};

}  // namespace zquser
