#include "dump/uidmp.h"

#include <cstdio>
#include <cstring>

#include "input/evaluate.h"
#include "input/inputbox.h"
#include "target/alias.h"
#include "target/descriptor.h"
#include "ui/console.h"
#include "ui/helpwin.h"
#include "ui/input.h"

namespace zquser {
namespace {

constexpr uint8_t kBodyAttr = 0x1E;
constexpr uint8_t kFrameAttr = 0x1F;
constexpr uint8_t kDot = 0xF9;
constexpr size_t kTitleSize = 40;
constexpr uint32_t kEndOffset = kBuild16 ? 0x8000 : 0x80000000;

constexpr const char kHelpText[] =
    " <Esc>         - exit to previous window\r\n"
    " <F5>          - zooms the screen\r\n"
    " <Ctrl-F5>     - move/re-size the window\r\n"
    " <Up><Down>,   \r\n"
    " <PgUp><PgDwn> - moves offset \r\n"
    " <Ctrl-PgUp>,  \r\n"
    " <Ctrl-PgDwn>  - adjusts offset by +- 0x1000\r\n"
    " <Ctrl-S>      - enter a new selector\r\n"
    " <Ctrl-G>      - go to a new offset\r\n"
    " <Ctrl-N>      - search for bytes or a 'string'\r\n"
    " <Ctrl-L>      - search next\r\n"
    " <Ctrl-Home>   - go to offset 0\r\n";
constexpr const char kEndHelp32[] = " <Ctrl-End>    - go to offset 0x80000000\r\n";
constexpr const char kEndHelp16[] = " <Ctrl-End>    - go to offset 0x8000\r\n";

// Two columns and two rows into the parent, 54 by 8 with the shadow. A parent moved far
// enough to the right would put the window's right edge off the screen, where nothing could
// be saved under it or drawn; it then ends at the screen's edge.
UiRect dumpRect(UiWindow* parent) {
    constexpr int kWidth = 54;
    UiRect p = parent->rect();
    int left = p.x1 + 2;
    if (left + kWidth - 1 > kScreenWidth) left = kScreenWidth - kWidth + 1;
    return UiRect(static_cast<int16_t>(left), static_cast<int16_t>(p.y1 + 2),
                  static_cast<int16_t>(left + kWidth - 1), static_cast<int16_t>(p.y1 + 9));
}

}  // namespace

UiDumpWindow::UiDumpWindow(UiWindow* opener, uint16_t shown, uint32_t start)
    : UiWindow(dumpRect(opener), " Dump "),
      descriptor(new AliasDescriptor(shown)),
      parent(opener),
      selector(shown),
      offset(start) {
    flags |= wfNoWrap | wfKeepCursor;
    // A window opened from the lower half goes above its parent, clear of the bottom rows.
    if (parent->rect().y1 > 12) {
        UiRect raised = outer;
        raised += UiRect(0, -8, 0, -8);
        setRect(raised);
    }
    setSelector(selector);
}

UiDumpWindow::~UiDumpWindow() {
    if (descriptor) delete descriptor;
}

uint16_t UiDumpWindow::minWidth() {
    return 32;
}

uint16_t UiDumpWindow::minHeight() {
    return 5;
}

uint16_t UiDumpWindow::dumpSelector() {
    return selector;
}

uint32_t UiDumpWindow::dumpOffset() {
    return offset;
}

void UiDumpWindow::setSelector(uint16_t shown) {
    // The 16-bit build reads straight through the selector and never holds an alias.
    if constexpr (!kBuild16) descriptor->attach(shown);
    char* text = new char[kTitleSize];
    std::snprintf(text, kTitleSize, " Dump of Selector %04X ", unsigned{shown});
    if (title) delete[] title;
    title = text;
}

bool UiDumpWindow::isReadable(uint16_t shown, uint32_t at) {
    return zquser::isReadable(*descriptor, shown, at);
}

std::optional<uint8_t> UiDumpWindow::readByte(uint16_t shown, uint32_t at) {
    return zquser::readByte(*descriptor, shown, at);
}

std::optional<uint8_t> UiDumpWindow::shownByte(uint32_t address) {
    if (!isReadable(selector, address)) return std::nullopt;
    // Memory that changed between the test and the read is as unreadable as memory that
    // failed the test.
    return readByte(selector, address);
}

int UiDumpWindow::paintContents(int) {
    TextConsole& con = console();
    int w = client.width();
    int h = client.height();
    bytesPerLine = w > 73 ? 16 : 8;
    // Offset field, three columns per byte and one character per byte, and the terminator.
    char line[10 + 16 * 4 + 1];
    for (int r = 1; r <= h; ++r) {
        uint32_t start =
            offset + static_cast<uint32_t>(r - 1) * static_cast<uint32_t>(bytesPerLine);
        int n = 0;
        if constexpr (kBuild16) {
            n = std::snprintf(line, sizeof line, ":%04X ", unsigned{static_cast<uint16_t>(start)});
        } else {
            n = std::snprintf(line, sizeof line, ":%08lX ", static_cast<unsigned long>(start));
        }
        auto address = [start](int i) -> uint32_t {
            uint32_t a = start + static_cast<uint32_t>(i);
            return kBuild16 ? (a & 0xFFFF) : a;
        };
        // Each pass asks again: nothing is remembered between the hex and the character field.
        for (int i = 0; i < bytesPerLine; ++i) {
            auto byte = shownByte(address(i));
            if (byte) {
                n += std::snprintf(line + n, sizeof line - n, "%02X ", unsigned{*byte});
            } else {
                std::memcpy(line + n, "   ", 3);
                n += 3;
            }
        }
        for (int i = 0; i < bytesPerLine; ++i) {
            auto byte = shownByte(address(i));
            uint8_t c = byte ? *byte : ' ';
            line[n++] = static_cast<char>(c >= 0x20 && c <= 0x7E ? c : kDot);
        }
        line[n] = '\0';
        if (w >= 0 && w < n) line[w] = '\0';
        con.gotoXY(1, r);
        con.writeString(line);
    }
    return 1;
}

void UiDumpWindow::evaluateExpression() {
    auto* input = new UiInputBox(this, 50, " Enter expression to evaluate ");
    char* typed = input->editLine();
    if (typed) {
        char resultText[kResultTextSize] = "";
        evaluate(typed, resultText);
        UiHelpWindow answer(resultText, typed, 2, 70);
        delete[] typed;
    }
    delete input;
}

char searchText[kSearchTextSize] = "";

int UiDumpWindow::parsePattern(const char* text, uint8_t* out) {
    return zquser::parsePattern(text, out);
}

std::optional<uint32_t> UiDumpWindow::search(const char* text, uint32_t start) {
    uint8_t pattern[kPatternBytes] = {};
    int n = parsePattern(text, pattern);
    uint32_t limit = segmentLimit(selector);
    // A text without bytes has nothing to find: it fails at once rather than comparing
    // against pattern bytes that were never set.
    bool nothingToFind = n == 0;
    int turns = 0;
    int k = 0;
    for (uint32_t pos = start; !nothingToFind && pos <= limit;) {
        if (++turns == 500) {
            turns = 0;
            spinner.step(true);
            if (eventPending() && getEvent() == KEY_ESC) break;
        }
        if (isReadable(selector, pos)) {
            auto byte = readByte(selector, pos);
            if (byte && *byte == pattern[k]) {
                if (++k == n) {
                    uint32_t found = pos - static_cast<uint32_t>(n) + 1;
                    matchOffset = found;
                    matchSelector = selector;
                    spinner.erase();
                    return found;
                }
                if (pos == limit) break;
                ++pos;
                continue;
            }
        }
        // The candidate fails: the next one starts one byte behind its start, so an unreadable
        // byte breaks every candidate that covers it.
        uint32_t next = pos - static_cast<uint32_t>(k) + 1;
        k = 0;
        if (next == 0) break;  // past 0xFFFFFFFF: the scan never wraps
        pos = next;
    }
    spinner.erase();
    { UiHelpWindow message(text, " No further matches found ", 2, 60); }
    matchSelector = 0;
    matchOffset = 0;
    return std::nullopt;
}

bool UiDumpWindow::askSearchText() {
    auto* input = new UiInputBox(this, 40, " Enter search bytes ");
    char* typed = input->editLine();
    if (!typed) {
        delete input;
        return false;
    }
    std::snprintf(searchText, sizeof searchText, "%s", typed);
    delete[] typed;
    delete input;
    matchSelector = 0;
    matchOffset = 0;
    return true;
}

void UiDumpWindow::searchNext() {
    if (searchText[0] == '\0' && !askSearchText()) return;
    if (matchSelector == selector && matchOffset == offset) {
        if (auto found = search(searchText, offset + 1)) {
            offset = *found;
            refresh(0);
        }
        return;
    }
    if (auto found = search(searchText, offset)) offset = *found;
    refresh(0);
}

void UiDumpWindow::run() {
    setFrameStyle(1);
    draw(flags, kBodyAttr, kFrameAttr);
    // Relative moves in the 16-bit build stay within the 64 KB of a 16-bit offset.
    auto moveBy = [this](uint32_t delta) {
        offset += delta;
        if constexpr (kBuild16) offset &= 0xFFFF;
        refresh(0);
    };
    for (;;) {
        // Keys that piled up while the dump was painting are dropped, so a held key moves the
        // dump one step per paint.
        while (eventPending()) getEvent();
        uint16_t key = getEvent();
        uint32_t line = static_cast<uint32_t>(bytesPerLine);
        uint32_t page = line * static_cast<uint32_t>(client.height());
        switch (key) {
            case KEY_ESC:
                return;
            case KEY_F1: {
                char help[sizeof kHelpText + sizeof kEndHelp32];
                std::snprintf(help, sizeof help, "%s%s", kHelpText,
                              kBuild16 ? kEndHelp16 : kEndHelp32);
                UiHelpWindow window(help, " Dump Window Help ", 13, 60);
                break;
            }
            case KEY_UP:
                moveBy(0 - line);
                break;
            case KEY_DOWN:
                moveBy(line);
                break;
            case KEY_PGUP:
                moveBy(0 - page);
                break;
            case KEY_PGDN:
                moveBy(page);
                break;
            case KEY_CTRL_PGUP:
                moveBy(0 - 0x1000u);
                break;
            case KEY_CTRL_PGDN:
                moveBy(0x1000);
                break;
            case KEY_CTRL_HOME:
                offset = 0;
                refresh(0);
                break;
            case KEY_CTRL_END:
                offset = kEndOffset;
                refresh(0);
                break;
            case KEY_CTRL_G: {
                auto* input = new UiOffsetInput(this, " Enter a new offset ");
                offset = input->readValue(offset);
                delete input;
                refresh(0);
                break;
            }
            case KEY_CTRL_S: {
                auto* input = new UiSelectorInput(this, " Enter a new selector ");
                selector = input->readValue(selector);
                delete input;
                // Also after Esc: the title is made again and the whole window redrawn.
                setSelector(selector);
                refresh(1);
                break;
            }
            case KEY_CTRL_F4:
                evaluateExpression();
                break;
            case KEY_CTRL_N:
                if (askSearchText()) {
                    if (auto found = search(searchText, offset)) offset = *found;
                    refresh(0);
                }
                break;
            case KEY_CTRL_L:
                searchNext();
                break;
            default:
                // Enter and every key without a meaning here leave the screen as it is.
                break;
        }
    }
}

}  // namespace zquser
