/*
 * Shows one selector's descriptor in a modal window. The constructor only stores the selector;
 * each paint reads the limit, base, access byte and owner anew and leaves the first three in the
 * object's fields. When the owner text names a file that can be found, the paint adds a third line
 * about it. The run loop draws the window and then waits for keys.
 */
#include "selector/selview.h"

#include <cstring>

#include "base/build.h"
#include "base/platform.h"
#include "selector/seltext.h"
#include "target/descriptor.h"
#include "target/owner.h"
#include "ui/console.h"
#include "ui/helpwin.h"
#include "ui/input.h"

namespace zquser {
namespace {

constexpr uint8_t kBodyAttr = 0x1B;
constexpr uint8_t kFrameAttr = 0x1F;

constexpr const char kHelpText[] =
    " <Esc>         - exit to previous window\r\n"
    " <Ctrl-F5>     - move/re-size the window\r\n"
    "This is a list of the attributes of the current selector.\r\n"
    "The base, limit, and flags are listed out.\r\n";
constexpr const char kHelpText16[] =
    " <Esc>         - exit to previous window\r\n"
    " <Ctrl-F5>     - move/re-size the window\r\n"
    "This is a list of the attributes of the current selector.\r\n"
    "The base, limit, and flags are listed out.\r\n"
    "If a module is associated with this selector, then the\r\n"
    "module information is also listed\r\n";

}  // namespace

UiSelectorView::UiSelectorView(uint16_t shown)
    : UiWindow(UiRect(2, 8, 80, 13), " Selector View "), selector(shown) {
    flags = wfNoWrap | wfNoZoom | wfNoResize | wfKeepCursor;
}

UiSelectorView::~UiSelectorView() = default;

const char* UiSelectorView::rightsText(uint8_t byte) {
    return accessWords(byte);
}

int UiSelectorView::paintContents(int) {
    TextConsole& con = console();
    const char* owner = "<Invalid>";
    const char* words = "";
    if (isSelectorReadable(selector)) {
        limit = segmentLimit(selector);
        base = segmentBase(selector);
        access = accessByte(selector);
        owner = ownerText(selector);
        // The words sit in a static buffer, so no other rights text may be asked for before they
        // are printed below.
        words = rightsText(access);
    } else {
        // Cleared so that a selector that has gone bad shows zeros, not the values of an earlier
        // paint.
        access = 0;
        base = 0;
        limit = 0;
    }
    // The text after the first colon of the owner names the module's file: an ordinary file
    // only, hidden, system and directory entries do not count.
    platform::DosFindData file;
    const char* colon = std::strchr(owner, ':');
    // An owner without a colon, such as "<Invalid>", skips the search; the file data is used below
    // only when the search returned 0.
    bool found = colon && platform::dosFindFirst(colon + 1, 0, file) == 0;
    con.gotoXY(1, 1);
    con.writeFormatted("%04X Base:[%08lX] Limit:(%08lX) Rights:<%02X> %s", unsigned{selector},
                       static_cast<unsigned long>(base), static_cast<unsigned long>(limit),
                       unsigned{access}, words);
    con.gotoXY(1, 2);
    con.writeString(owner);
    if (found) {
        con.gotoXY(1, 3);
        con.writeFormatted("(%07ld bytes) ", static_cast<long>(file.size));
        // A date word of 0x5A21 prints as 1/01/2025, month first.
        con.writeFormatted("%s ", dosDateText(file.writeDate));
        con.writeFormatted("%s ", dosTimeText(file.writeTime));
    }
    return 1;
}

int UiSelectorView::run() {
    setFrameStyle(1);
    draw(flags, kBodyAttr, kFrameAttr);
    for (;;) {
        // Keys other than Esc and F1 are read and dropped.
        uint16_t key = getEvent();
        if (key == KEY_ESC) break;
        if (key == KEY_F1) {
            UiHelpWindow help(kBuild16 ? kHelpText16 : kHelpText, " Selector Window Help ", 6, 70);
        }
    }
    return 1;
}

}  // namespace zquser
