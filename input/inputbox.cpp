#include "input/inputbox.h"

#include <cstring>

#include "input/evaluate.h"
#include "ui/console.h"
#include "ui/helpwin.h"
#include "ui/input.h"

namespace zquser {
namespace {

constexpr uint8_t kWindowAttr = 0x7F;
constexpr uint8_t kFieldAttr = 0x1F;
constexpr uint16_t kValueLength = 60;

constexpr const char kHelpText[] =
    " <Esc>         - return to previous window\r\n"
    " <Ctrl-F5>     - move window\r\n"
    " <Enter>       - return value\r\n"
    "\r\n"
    "Use registers (ie: ax or _EBP), variables or\r\n"
    "hex based numbers (12DB or abcd).\r\n"
    "For searching, use (05 EA 23 D5) or ('Zandrel').";

// Two columns and two rows into the parent; a parent that stands far enough to the right
// would put the dialog's right edge off the screen, so it then ends at the screen's edge.
UiRect dialogRect(UiWindow* parent, uint16_t maxLength) {
    UiRect p = parent->rect();
    int width = maxLength + 6;
    int left = p.x1 + 2;
    if (left + width - 1 > kScreenWidth) left = kScreenWidth - width + 1;
    return UiRect(static_cast<int16_t>(left), static_cast<int16_t>(p.y1 + 2),
                  static_cast<int16_t>(left + width - 1), static_cast<int16_t>(p.y1 + 7));
}

char* emptyText(uint16_t maxLength) {
    char* t = new char[maxLength + 1u];
    t[0] = '\0';
    return t;
}

}  // namespace

UiInputBox::UiInputBox(UiWindow* owner, uint16_t length, const char* caption)
    : UiWindow(dialogRect(owner, length), caption), maxLength(length), parent(owner) {
    flags = wfShowCursor | wfNoWrap | wfNoResize | wfNoZoom;
    text = emptyText(maxLength);
    // Low parents get the dialog above their top row, clear of the screen's last rows.
    if (parent->rect().y1 > 15) {
        UiRect raised = outer;
        raised += UiRect(0, -7, 0, -7);
        setRect(raised);
    }
}

UiInputBox::~UiInputBox() = default;

uint16_t UiInputBox::textLength() {
    return text ? static_cast<uint16_t>(std::strlen(text)) : 0;
}

void UiInputBox::copyText(char* destination, uint16_t count) {
    const char* source = text ? text : "";
    std::strncpy(destination, source, count);
}

int UiInputBox::paintContents(int full) {
    TextConsole& con = console();
    uint16_t length = textLength();
    con.setAttribute(kFieldAttr);
    con.gotoXY(2, 2);
    // Whatever was removed since the last paint is blanked with the whole field.
    if (static_cast<NatUnsigned>(shownLength) > length || full == 1) {
        for (int column = 2; column <= maxLength + 1; ++column) {
            con.gotoXY(column, 2);
            con.writeChar(' ');
        }
        con.gotoXY(2, 2);
    }
    if (length != 0) {
        con.writeString(text);
    } else {
        con.writeChar(' ');
        con.gotoXY(2, 2);
    }
    shownLength = static_cast<decltype(shownLength)>(length);
    return 1;
}

char* UiInputBox::editLine() {
    if (!text) text = emptyText(maxLength);
    setFrameStyle(1);
    draw(flags, kWindowAttr, kWindowAttr);
    for (;;) {
        refresh(0);
        uint16_t key = getEvent();
        switch (key) {
            case KEY_ESC:
                delete[] text;
                text = nullptr;
                return nullptr;
            case KEY_ENTER: {
                // The caller owns it now; the window keeps no pointer to it.
                char* typed = text;
                text = nullptr;
                return typed;
            }
            case KEY_BACKSPACE:
            case KEY_DEL: {
                size_t length = std::strlen(text);
                if (length != 0) {
                    text[length - 1] = '\0';
                    refresh(0);
                }
                break;
            }
            case KEY_F1: {
                UiHelpWindow help(kHelpText, " Input Help  ", 7, 60);
                break;
            }
            default: {
                auto c = static_cast<uint8_t>(key & 0xFF);
                size_t length = std::strlen(text);
                if (c >= 0x20 && c <= 0x7E && length < maxLength) {
                    text[length] = static_cast<char>(c);
                    text[length + 1] = '\0';
                    refresh(0);
                }
                break;
            }
        }
    }
}

UiSelectorInput::UiSelectorInput(UiWindow* owner, const char* caption)
    : UiInputBox(owner, kValueLength, caption) {}

UiSelectorInput::~UiSelectorInput() = default;

namespace {

// What the debugger makes of a typed text, or nothing when nothing was typed; the text is
// released either way.
bool evaluateTyped(char* typed, uint32_t& number) {
    bool given = typed && typed[0] != '\0';
    if (given) {
        char result[kResultTextSize] = "";
        evaluate(typed, result);
        number = numberFromResult(result);
    }
    if (typed) delete[] typed;
    return given;
}

}  // namespace

uint16_t UiSelectorInput::readValue(uint16_t fallback) {
    uint32_t number = 0;
    value = evaluateTyped(editLine(), number) ? static_cast<uint16_t>(number) : fallback;
    return value;
}

UiOffsetInput::UiOffsetInput(UiWindow* owner, const char* caption)
    : UiInputBox(owner, kValueLength, caption) {}

UiOffsetInput::~UiOffsetInput() = default;

uint32_t UiOffsetInput::readValue(uint32_t fallback) {
    uint32_t number = 0;
    value = evaluateTyped(editLine(), number) ? number : fallback;
    return value;
}

}  // namespace zquser
