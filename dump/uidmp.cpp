#include "dump/uidmp.h"

#include <cstdio>
#include <cstring>

#include "base/programstate.h"
#include "dump/search.h"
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
    descriptor->show(shown);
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

// The bytes of one line, each either read or blank: one block read for the whole line, or one
// for each of its two pieces where the build's offsets wrap inside it, and more only where a
// read stops at an unreadable page the line goes on behind.
void UiDumpWindow::readLine(uint32_t start, int count, std::optional<uint32_t> limit,
                            uint8_t* bytes, bool* shown) {
    for (int i = 0; i < count; ++i) shown[i] = false;
    if (!limit || count <= 0) return;
    SegmentSource source(*descriptor, selector, true);
    constexpr uint64_t kWrap = kBuild16 ? 0x10000 : 0x100000000ULL;
    // Positions in the line, counted without sign from here on.
    const auto total = static_cast<uint64_t>(count);
    uint64_t i = 0;
    while (i < total) {
        uint64_t first = (uint64_t{start} + i) % kWrap;
        // The piece up to the wrap or the line's end, of which the offsets up to the limit.
        uint64_t piece = std::min(total - i, kWrap - first);
        uint64_t inLimit = first > *limit ? 0 : std::min<uint64_t>(piece, *limit - first + 1);
        uint64_t done = 0;
        while (done < inLimit) {
            // first + done stays below the wrap, inLimit - done within the line.
            ByteRun run = source.read(static_cast<uint32_t>(first + done), bytes + i + done,
                                      static_cast<uint32_t>(inLimit - done));
            for (uint32_t k = 0; k < run.count; ++k) shown[i + done + k] = true;
            done += run.count;
            if (done >= inLimit) break;
            uint64_t resume = std::max<uint64_t>(run.resume, first + done + 1);
            done = std::min(resume - first, inLimit);
        }
        i += piece;
    }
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
        // Nothing is remembered from one line, or one paint, to the next.
        uint8_t bytes[16];
        bool shown[16];
        readLine(start, bytesPerLine, readableLimit(selector), bytes, shown);
        for (int i = 0; i < bytesPerLine; ++i) {
            if (shown[i]) {
                n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X ",
                                   unsigned{bytes[i]});
            } else {
                std::memcpy(line + n, "   ", 3);
                n += 3;
            }
        }
        for (int i = 0; i < bytesPerLine; ++i) {
            uint8_t c = shown[i] ? bytes[i] : ' ';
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
ZQ_PROGRAM_STATE(searchText);

int UiDumpWindow::parsePattern(const char* text, uint8_t* out) {
    return zquser::parsePattern(text, out);
}

bool UiDumpWindow::searchLook(bool again, bool* keyRead) {
    if (again) {
        spinner.stepAgain(true);
    } else {
        spinner.step(true);
    }
    bool pending = eventPending();
    if (keyRead) *keyRead = pending;
    return !(pending && getEvent() == KEY_ESC);
}

namespace {

class KeyboardLook final : public SearchProgress {
  public:
    explicit KeyboardLook(UiDumpWindow& window) : window_(window) {}
    // After a look that read nothing the console is as that look left it: only the scan ran.
    bool goOn() override {
        bool keyRead = false;
        bool go = window_.searchLook(quiet_, &keyRead);
        quiet_ = !keyRead;
        return go;
    }
    // The first of the looks looks at the keyboard; when it reads nothing, nothing has
    // happened but the scan until the last of them, whose only change is the indicator's.
    uint64_t goOnFor(uint64_t count) override {
        for (uint64_t made = 0; made < count; ++made) {
            if (!goOn()) return made;
            if (quiet_) {
                window_.spinner.stepsAgain(true, count - made - 1);
                return count;
            }
        }
        return count;
    }

  private:
    UiDumpWindow& window_;
    bool quiet_ = false;
};

}  // namespace

std::optional<uint32_t> UiDumpWindow::search(const char* text, uint32_t start) {
    uint8_t pattern[kPatternBytes] = {};
    int n = parsePattern(text, pattern);
    // VERR and LSL once: nothing but the plug-in runs while it searches. A selector VERR
    // refuses has a limit of 0 and no readable byte. A text without bytes has nothing to find:
    // it fails at once.
    std::optional<uint32_t> limit = readableLimit(selector);
    if (n > 0) {
        SegmentSource source(*descriptor, selector, limit.has_value());
        KeyboardLook look(*this);
        ScanResult result = scanSegment(pattern, n, start, limit.value_or(0), source, look);
        if (result.outcome == ScanResult::Outcome::found) {
            matchOffset = result.offset;
            matchSelector = selector;
            spinner.erase();
            return result.offset;
        }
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
    for (;;) {
        // Keys that piled up while the dump was painting are dropped, so a held key moves the
        // dump one step per paint.
        while (eventPending()) getEvent();
        uint16_t key = getEvent();
        if (key == KEY_ESC) return;
        if (moveKey(key)) continue;
        switch (key) {
            case KEY_F1:
                showHelp();
                break;
            case KEY_CTRL_G:
                askOffset();
                break;
            case KEY_CTRL_S:
                askSelector();
                break;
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

bool UiDumpWindow::moveKey(uint16_t key) {
    uint32_t line = static_cast<uint32_t>(bytesPerLine);
    uint32_t page = line * static_cast<uint32_t>(client.height());
    switch (key) {
        case KEY_UP:
            scrollBy(0 - line);
            return true;
        case KEY_DOWN:
            scrollBy(line);
            return true;
        case KEY_PGUP:
            scrollBy(0 - page);
            return true;
        case KEY_PGDN:
            scrollBy(page);
            return true;
        case KEY_CTRL_PGUP:
            scrollBy(0 - 0x1000u);
            return true;
        case KEY_CTRL_PGDN:
            scrollBy(0x1000);
            return true;
        case KEY_CTRL_HOME:
            offset = 0;
            refresh(0);
            return true;
        case KEY_CTRL_END:
            offset = kEndOffset;
            refresh(0);
            return true;
        default:
            return false;
    }
}

void UiDumpWindow::scrollBy(uint32_t delta) {
    // Relative moves in the 16-bit build stay within the 64 KB of a 16-bit offset.
    offset += delta;
    if constexpr (kBuild16) offset &= 0xFFFF;
    refresh(0);
}

void UiDumpWindow::showHelp() {
    char help[sizeof kHelpText + sizeof kEndHelp32];
    std::snprintf(help, sizeof help, "%s%s", kHelpText, kBuild16 ? kEndHelp16 : kEndHelp32);
    UiHelpWindow window(help, " Dump Window Help ", 13, 60);
}

void UiDumpWindow::askOffset() {
    auto* input = new UiOffsetInput(this, " Enter a new offset ");
    offset = input->readValue(offset);
    delete input;
    refresh(0);
}

void UiDumpWindow::askSelector() {
    auto* input = new UiSelectorInput(this, " Enter a new selector ");
    selector = input->readValue(selector);
    delete input;
    // Also after Esc: the title is made again and the whole window redrawn.
    setSelector(selector);
    refresh(1);
}

}  // namespace zquser
