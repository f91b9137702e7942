#include "selector/uisel.h"

#include <cstdio>
#include <cstring>

#include "dump/uidmp.h"
#include "input/inputbox.h"
#include "selector/selview.h"
#include "target/descriptor.h"
#include "target/owner.h"
#include "ui/console.h"
#include "ui/helpwin.h"
#include "ui/input.h"

namespace zquser {
namespace {

constexpr uint8_t kBodyAttr = 0x30;
constexpr uint8_t kFrameAttr = 0x3F;
constexpr uint8_t kHighlightAttr = 0x1E;

constexpr const char kHelpText[] =
    " <Esc>         - exit to previous window\r\n"
    " <Up><Down>,   \r\n"
    " <PgUp><PgDwn> - moves the highlite bar around\r\n"
    " <F5>          - zooms the screen\r\n"
    " <Ctrl-F5>     - move/re-size the window\r\n"
    " <Ctrl-D>      - detailed info on the current selector\r\n"
    " <Ctrl-S>      - enter selector to view\r\n"
    " <Enter>       - view dump of current selector\r\n"
    " <Shft-Up>,    \r\n"
    " <Shft-Dwn>    - adjust selector by +-1";

}  // namespace

UiSelectorWindow::UiSelectorWindow(UiRect frame, const char* caption) : UiWindow(frame, caption) {
    flags = wfNoWrap;
}

UiSelectorWindow::~UiSelectorWindow() = default;

uint16_t UiSelectorWindow::minWidth() {
    return 25;
}

// Returns a static buffer that the next call overwrites; the paint writes each row out before
// asking for the next and may shorten the text in place.
char* UiSelectorWindow::lineText(uint16_t selector) {
    // Selector, base, limit, access and, in the 16-bit build, an owner text of at most 63
    // characters.
    static char text[128];
    uint32_t base = segmentBase(selector);
    // The base query doubles as the validity test, so a refused selector is not asked for its
    // limit or access byte.
    if (base == kRefusedBase) {
        std::snprintf(text, sizeof text, "%04X:<Invalid Selector>", unsigned{selector});
        return text;
    }
    uint32_t limit = segmentLimit(selector);
    unsigned access = accessByte(selector);
    // The fixed part takes 30 characters, so the longest owner and the terminator bring the line
    // to 94 of the 128 bytes.
    if constexpr (kBuild16) {
        // The owner is asked after the three queries.
        std::snprintf(text, sizeof text, "%04X:[%08lX](%08lX)<%02X> %s", unsigned{selector},
                      static_cast<unsigned long>(base), static_cast<unsigned long>(limit), access,
                      ownerText(selector));
    } else {
        std::snprintf(text, sizeof text, "%04X:[%08lX](%08lX)<%02X> ", unsigned{selector},
                      static_cast<unsigned long>(base), static_cast<unsigned long>(limit), access);
    }
    return text;
}

int UiSelectorWindow::paintContents(int) {
    TextConsole& con = console();
    int h = client.height();
    int w = client.width();
    // After the window was made smaller the highlight moves to the last visible row.
    if (highlightRow >= h) highlightRow = static_cast<NatInt>(h - 1);
    for (int i = 0; i < h; ++i) {
        // The cast wraps past the top: with topSelector 0xFFFF, row 1 shows 0x0007.
        char* text = lineText(static_cast<uint16_t>(topSelector + 8 * i));
        // Cuts the line to the window's width; the length test also keeps the index within the
        // text.
        if (static_cast<int>(std::strlen(text)) >= w) text[w] = '\0';
        con.gotoXY(1, i + 1);
        if (i == highlightRow) {
            // Set before the clear, so that the bar covers the whole row and not just the text.
            con.setAttribute(kHighlightAttr);
            con.clearToEndOfLine();
            con.writeString(text);
            con.setAttribute(kBodyAttr);
        } else {
            con.clearToEndOfLine();
            con.writeString(text);
        }
    }
    return 1;
}

int UiSelectorWindow::run() {
    setFrameStyle(1);
    draw(flags, kBodyAttr, kFrameAttr);
    refresh(0);
    for (;;) {
        // Keys typed while the list was being painted are dropped, so a held key moves the
        // list one step per repaint.
        while (eventPending()) getEvent();
        uint16_t key = getEvent();
        if (key == KEY_ESC) return 0;
        if (moveKey(key)) continue;
        switch (key) {
            case KEY_CTRL_ENTER:
            case KEY_CTRL_D:
                openDetailView();
                break;
            case KEY_ENTER:
                openDump();
                break;
            case KEY_CTRL_S:
                askSelector();
                break;
            case KEY_F1: {
                UiHelpWindow help(kHelpText, " Selector Window Help ", 10, 60);
                break;
            }
            default:
                break;
        }
    }
}

bool UiSelectorWindow::moveKey(uint16_t key) {
    int h = rows();
    switch (key) {
        case KEY_UP:
            if (highlightRow == 0) {
                topSelector = static_cast<uint16_t>(topSelector - 8);
            } else {
                --highlightRow;
            }
            break;
        case KEY_DOWN:
            if (highlightRow == h - 1) {
                topSelector = static_cast<uint16_t>(topSelector + 8);
            } else {
                ++highlightRow;
            }
            break;
        case KEY_PGUP:
            topSelector = static_cast<uint16_t>(topSelector - 8 * h);
            break;
        case KEY_PGDN:
            topSelector = static_cast<uint16_t>(topSelector + 8 * h);
            break;
        case KEY_SHIFT_UP:
            topSelector = static_cast<uint16_t>(topSelector - 1);
            break;
        case KEY_SHIFT_DOWN:
            topSelector = static_cast<uint16_t>(topSelector + 1);
            break;
        case KEY_CTRL_PGUP:
            topSelector = static_cast<uint16_t>(topSelector - 0x100);
            break;
        case KEY_CTRL_PGDN:
            topSelector = static_cast<uint16_t>(topSelector + 0x100);
            break;
        case KEY_CTRL_HOME:
            topSelector = 7;
            highlightRow = 0;
            break;
        default:
            return false;
    }
    refresh(0);
    return true;
}

void UiSelectorWindow::openDetailView() {
    auto* view = new UiSelectorView(currentSelector());
    view->run();
    delete view;
    refresh(0);
}

void UiSelectorWindow::openDump() {
    auto* dump = new UiDumpWindow(this, currentSelector(), 0);
    dump->run();
    delete dump;
    refresh(0);
}

void UiSelectorWindow::askSelector() {
    auto* input = new UiSelectorInput(this, " Enter a Selector ");
    topSelector = input->readValue(topSelector);
    highlightRow = 0;
    delete input;
    refresh(0);
}

void runSelectorPopup(uint32_t process) {
    TextConsole& con = console();
    int x = con.whereX();
    int y = con.whereY();
    // Set before the window is built and left set after it closes; the 16-bit build ignores the
    // argument.
    if constexpr (!kBuild16) targetProcess = process;
    auto* window = new UiSelectorWindow(UiRect(2, 12, 80, 15), " Selector Window ");
    window->run();
    delete window;
    // Comes before gotoXY, which counts positions within the console window in force.
    con.setWindow(1, 1, 80, 25);
    con.gotoXY(x, y);
}

}  // namespace zquser
