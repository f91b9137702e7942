// uidmp: the hex dump of the memory behind one selector, a line per client row with the
// offset, the byte values and the same bytes as characters. Nothing is cached: every shown
// byte is tested and read again at each paint, so a byte that cannot be read shows as blanks
// and the window never fails on a bad offset.
#pragma once

#include <cstdint>
#include <optional>

#include "plugin/build.h"
#include "ui/uiwin.h"

namespace zquser {

class AliasDescriptor;

class UiDumpWindow : public UiWindow {
  public:
    // Opens over `parent` at selector:offset; nothing is drawn until run.
    UiDumpWindow(UiWindow* parent, uint16_t selector, uint32_t offset);
    ~UiDumpWindow() override;

    int paintContents(int full) override;
    uint16_t minWidth() override;
    uint16_t minHeight() override;

    // The modal key loop; returns when the user presses Esc.
    virtual void run();
    virtual uint16_t dumpSelector();
    virtual uint32_t dumpOffset();
    // Takes the selector already stored in `selector`: the alias (32-bit build) and the
    // title.
    virtual void setSelector(uint16_t selector);
    // The byte at selector:offset through this window's alias; nothing when it cannot be
    // read.
    virtual std::optional<uint8_t> readByte(uint16_t selector, uint32_t offset);
    virtual bool isReadable(uint16_t selector, uint32_t offset);

    AliasDescriptor* descriptor = nullptr;
    UiWindow* parent = nullptr;
    uint16_t selector = 0;
    uint16_t matchSelector = 0;
    uint32_t offset = 0;
    uint32_t matchOffset = 0;
    NatInt bytesPerLine = 8;

  private:
    // The byte at an address as a line shows it: tested, then read; nothing when either
    // says no.
    std::optional<uint8_t> shownByte(uint32_t address);
    void evaluateExpression();
};

}  // namespace zquser
