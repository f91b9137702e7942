// uidmp: the hex dump of the memory behind one selector, a line per client row with the
// offset, the byte values and the same bytes as characters. Nothing is cached: every shown
// byte is tested and read again at each paint, so a byte that cannot be read shows as blanks
// and the window never fails on a bad offset.
#pragma once

#include <cstdint>
#include <optional>

#include "base/build.h"
#include "dump/spinner.h"
#include "ui/uiwin.h"

namespace zquser {

class AliasDescriptor;

// The last search text, shared by every dump window and kept after they close.
inline constexpr int kSearchTextSize = 41;
extern char searchText[kSearchTextSize];

class UiDumpWindow : public UiWindow {
  public:
    // Opens over `opener` at shown:start; nothing is drawn until run.
    UiDumpWindow(UiWindow* opener, uint16_t shown, uint32_t start);
    ~UiDumpWindow() override;

    int paintContents(int full) override;
    uint16_t minWidth() override;
    uint16_t minHeight() override;

    // The modal key loop; returns when the user presses Esc.
    virtual void run();
    virtual uint16_t dumpSelector();
    virtual uint32_t dumpOffset();
    // Takes `shown`, the selector already stored in `selector`: the alias (32-bit build) and the
    // title.
    virtual void setSelector(uint16_t shown);
    // The byte at shown:at through this window's alias; nothing when it cannot be read.
    virtual std::optional<uint8_t> readByte(uint16_t shown, uint32_t at);
    virtual bool isReadable(uint16_t shown, uint32_t at);
    // Looks for the bytes of `text` from `start` up to the segment's limit; the offset of the
    // match, or nothing after telling the user (no match, or Esc).
    virtual std::optional<uint32_t> search(const char* text, uint32_t start);
    virtual int parsePattern(const char* text, uint8_t* out);

    // The search's look every 500 byte positions: the indicator turns and a key typed
    // meanwhile is read; false for Esc (the search stops), any other key is dropped.
    // With `again` the look follows one of the same search that read no key, with nothing but
    // the scan since, and the indicator turns the short way (UiSpinner::stepAgain); `keyRead`,
    // when given, tells whether this one read a key (or a click).
    bool searchLook(bool again = false, bool* keyRead = nullptr);

    UiSpinner spinner{this};

    AliasDescriptor* descriptor = nullptr;
    UiWindow* parent = nullptr;
    uint16_t selector = 0;
    uint16_t matchSelector = 0;
    uint32_t offset = 0;
    uint32_t matchOffset = 0;
    NatInt bytesPerLine = 8;

  private:
    // The `count` bytes of a line from `start` on, with `shown` false for each that cannot be
    // read (all of them without a limit: a selector VERR refuses).
    void readLine(uint32_t start, int count, std::optional<uint32_t> limit, uint8_t* bytes,
                  bool* shown);
    void evaluateExpression();
    // Asks for a search text into searchText; false after Esc.
    bool askSearchText();
    void searchNext();
    // The keys of run(): a move of the offset (false for a key that is none), F1's help, and
    // Ctrl-G's and Ctrl-S's dialogs.
    bool moveKey(uint16_t key);
    void scrollBy(uint32_t delta);
    void showHelp();
    void askOffset();
    void askSelector();
};

}  // namespace zquser
