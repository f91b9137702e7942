#include "ui/moveframe.h"

#include "ui/helpwin.h"
#include "ui/input.h"

namespace zquser {
namespace {

constexpr const char* kHelpText =
    " <Esc>         - use old size & location\r\n"
    " <F5>          - zooms the screen\r\n"
    " <Up>,<Down>   - move window\r\n"
    " <Shift-Up>,   \r\n"
    " <Shift-Dwn>   - resize window\r\n"
    " <Enter>       - accept new size & location";

}  // namespace

UiMoveFrame::UiMoveFrame(UiWindow* window)
    : target(window), targetMinWidth(window->minWidth()), targetMinHeight(window->minHeight()) {
    title = copyText(" Move ");
    outer = target->outer;
    computeClient();
    saveUnder();
    flags = static_cast<uint16_t>(target->flags | wfKeepBody | wfKeepCursor);
    frameAttr = attr::outline(static_cast<uint8_t>(target->frameAttr));
    draw(flags, 0, frameAttr);
}

UiMoveFrame::~UiMoveFrame() = default;

uint16_t UiMoveFrame::minWidth() {
    return targetMinWidth;
}

uint16_t UiMoveFrame::minHeight() {
    return targetMinHeight;
}

bool UiMoveFrame::run() {
    for (;;) {
        // Keys typed ahead while the outline was redrawn are dropped, so each read moves it
        // once.
        while (keyAvailable()) readKey();
        switch (readKey()) {
            case KEY_ESC:
            case KEY_ALT_F3:
                return false;
            case KEY_ENTER:
            case KEY_CTRL_F5:
                return true;
            case KEY_F1: {
                UiHelpWindow help(kHelpText, " Move/Re-size Help ", 6, 50);
                break;
            }
            case KEY_F5:
                setZoomed(!isZoomed());
                break;
            case KEY_UP:
                moveBy(kMoveUp);
                break;
            case KEY_DOWN:
                moveBy(kMoveDown);
                break;
            case KEY_LEFT:
                moveBy(kMoveLeft);
                break;
            case KEY_RIGHT:
                moveBy(kMoveRight);
                break;
            case KEY_SHIFT_UP:
                resizeEdge(-kEdgeBottom);
                break;
            case KEY_SHIFT_DOWN:
                resizeEdge(kEdgeBottom);
                break;
            case KEY_SHIFT_LEFT:
                resizeEdge(-kEdgeRight);
                break;
            case KEY_SHIFT_RIGHT:
                resizeEdge(kEdgeRight);
                break;
            default:
                break;
        }
    }
}

}  // namespace zquser
