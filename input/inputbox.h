// The one-line input windows: UiInputBox hands back what was typed; UiSelectorInput and
// UiOffsetInput have the debugger evaluate it and fall back to a default when nothing was
// typed.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/build.h"
#include "ui/uiwin.h"

namespace zquser {

class UiInputBox : public UiWindow {
  public:
    // Opens over `owner`, offset by two columns and two rows, or moved up out of the bottom
    // rows when the parent sits low on the screen. Nothing is drawn until editLine.
    UiInputBox(UiWindow* owner, uint16_t length, const char* caption);
    ~UiInputBox() override;

    int paintContents(int full) override;

    virtual uint16_t textLength();
    // At most `count` characters into destination, NUL-padded when the text is shorter; no
    // terminator when it is as long or longer.
    virtual void copyText(char* destination, uint16_t count);
    // Shows the window and edits the line: the text on Enter, which then belongs to the
    // caller (released with delete[]), or null on Esc. The window stays on the screen.
    virtual char* editLine();

    // Length as last painted; all bits set until the first paint.
    using ShownLength = std::conditional_t<kBuild16, uint16_t, int32_t>;
    ShownLength shownLength = static_cast<ShownLength>(-1);
    char* text = nullptr;
    uint16_t maxLength = 0;
    UiWindow* parent = nullptr;
};

class UiSelectorInput : public UiInputBox {
  public:
    UiSelectorInput(UiWindow* owner, const char* caption);
    ~UiSelectorInput() override;

    // The typed value as the debugger evaluates it (low 16 bits), or `fallback` on Esc or an
    // empty line; also kept in `value`.
    virtual uint16_t readValue(uint16_t fallback);

    uint16_t value = 0;
};

class UiOffsetInput : public UiInputBox {
  public:
    UiOffsetInput(UiWindow* owner, const char* caption);
    ~UiOffsetInput() override;

    virtual uint32_t readValue(uint32_t fallback);

    uint32_t value = 0;
};

}  // namespace zquser
