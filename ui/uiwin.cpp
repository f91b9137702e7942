#include "ui/uiwin.h"

#include <cstring>
#include <new>

#include "base/assertion.h"
#include "base/programstate.h"
#include "ui/console.h"
#include "ui/input.h"
#include "ui/moveframe.h"

namespace zquser {

UiObject* topObject = nullptr;
ZQ_PROGRAM_STATE(topObject);

namespace {

constexpr const char* kModule = "uiwin";

// The edge cells count as inside: x1 = 1 and x2 = kScreenWidth both pass.
bool onScreen(const UiRect& r) {
    return !(r.y2 > kScreenHeight || r.x2 > kScreenWidth || r.y1 < 1 || r.x1 < 1);
}

}  // namespace

// --- UiObject ---------------------------------------------------------------------------

UiObject::UiObject() : previous(topObject) {
    topObject = this;
}

UiObject::~UiObject() {
    // This unlinks correctly only when objects die in reverse order of construction.
    topObject = previous;
}

UiRect UiObject::screenRect() {
    return kScreenRect;
}

void UiObject::idleHook() {}

bool UiObject::containsPoint(UiPoint) {
    return false;
}

// --- cells ----------------------------------------------------------------------------

uint16_t readCellAt(int x, int y) {
    UiPoint origin = console().windowInfo();
    // Window positions start at 1: with the origin at column 10, x = 3 is screen column 12.
    int column = origin.x + x - 1, row = origin.y + y - 1;
    uint8_t cell[2] = {0, 0};
    hideMouse();
    console().readCells(column, row, column, row, cell);
    showMouse();
    return makeCell(cell[0], cell[1]);
}

void writeCellAt(int x, int y, uint16_t value) {
    UiPoint origin = console().windowInfo();
    int column = origin.x + x - 1, row = origin.y + y - 1;
    uint8_t cell[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    hideMouse();
    console().writeCells(column, row, column, row, cell);
    showMouse();
}

// --- UiWindow -------------------------------------------------------------------------

char* UiWindow::copyText(const char* s) {
    ZQ_ASSERT(s, "s", kModule, 125);
    size_t length = std::strlen(s);
    // The non-throwing new lets a failed allocation reach the assertion below. The caller owns the
    // copy and frees it with delete[].
    char* p = new (std::nothrow) char[length + 1];
    ZQ_ASSERT(p, "p", kModule, 128);
    std::memcpy(p, s, length + 1);
    return p;
}

UiWindow::UiWindow() = default;

UiWindow::UiWindow(UiRect frame, const char* caption) {
    console().setWrapAdvance(0);
    console().setCursorShape(kCursorHidden);
    title = copyText(caption ? caption : "Untitled");
    outer = frame;
    computeClient();
    saveUnder();
}

UiWindow::~UiWindow() {
    if (saveBuffer) restoreUnder();
    // A window that showed the cursor leaves it hidden; one without wfShowCursor brings the normal
    // shape back.
    if (!(flags & wfKeepCursor))
        console().setCursorShape((flags & wfShowCursor) ? kCursorHidden : kCursorNormal);
    if (title) delete[] title;
}

// An outer rectangle of (10, 5, 40, 15) has the frame (10, 5, 38, 14) and the client area (11, 6,
// 37, 13).
void UiWindow::computeClient() {
    client = outer;
    client -= UiRect(0, 0, 2, 1);
    client += kInset;
}

bool UiWindow::containsPoint(UiPoint p) {
    return outer.contains(p);
}

void UiWindow::saveUnder() {
    // A second save without a restore between would lose the first buffer and record the window's
    // own image as background.
    ZQ_ASSERT(!saveBuffer, "0", kModule, 235);
    saveSize = static_cast<uint16_t>(outer.area() * 2 + 2);
    saveBuffer = new uint8_t[saveSize];
    hideMouse();
    console().readCells(outer, saveBuffer);
    showMouse();
}

void UiWindow::restoreUnder() {
    hideMouse();
    // `outer` must still be the rectangle the cells were read from. Clearing the pointer
    // afterwards allows the next saveUnder.
    console().writeCells(outer, saveBuffer);
    delete[] saveBuffer;
    saveBuffer = nullptr;
    showMouse();
}

const char* UiWindow::frameChar(int style, int index) {
    static char text[2];
    if (style < 0 || style > 1 || index < 0 || index > 5) return nullptr;
    // Each style takes six consecutive entries, so style 1, index 2 reads entry 8.
    text[0] = static_cast<char>(kBoxChars[style * 6 + index]);
    text[1] = '\0';
    return text;
}

// Only stores the style; the frame on screen changes at the next draw.
int UiWindow::setFrameStyle(int style) {
    int old = frameStyle;
    frameStyle = static_cast<NatInt>(style >= 0 && style <= 2 ? style : 0);
    return old;
}

void UiWindow::draw(uint16_t newFlags, uint16_t newBodyAttr, uint16_t newFrameAttr) {
    flags = newFlags;
    bodyAttr = newBodyAttr & 0xFF;
    frameAttr = newFrameAttr & 0xFF;
    TextConsole& con = console();
    hideMouse();

    if (!(flags & wfNoShadow)) {
        con.setWindow(outer);
        int w = outer.width(), h = outer.height();
        auto shade = [](int x, int y) {
            writeCellAt(x, y, makeCell(static_cast<uint8_t>(readCellAt(x, y)), attr::kShadow));
        };
        for (int y = 2; y <= h - 1; ++y) {
            shade(w, y);
            shade(w - 1, y);
        }
        for (int x = 3; x <= w; ++x) shade(x, h);
    }

    client -= kInset;  // the frame rectangle, for the frame and the title
    con.setWindow(client);
    int w = client.width(), h = client.height();
    if (!(flags & wfKeepBody)) {
        con.setAttribute(static_cast<uint8_t>(bodyAttr));
        con.clearWindow();
    }
    con.setAttribute(static_cast<uint8_t>(frameAttr));
    // Style 2 has no characters in the box table: its frame is drawn in blanks.
    auto part = [this](int index) {
        const char* text = frameChar(frameStyle, index);
        return text ? static_cast<char>(text[0]) : ' ';
    };
    auto put = [&con](int x, int y, char c) {
        con.gotoXY(x, y);
        con.writeChar(c);
    };
    char vertical = part(kBoxVertical);
    for (int i = 1; i <= h - 1; ++i) {
        put(1, i, vertical);
        put(w, i, vertical);
    }
    static char line[80];
    int length = w < 79 ? w : 79;
    std::memset(line, part(kBoxHorizontal), static_cast<size_t>(length));
    line[length] = '\0';
    con.gotoXY(1, 1);
    con.writeString(line);
    con.gotoXY(1, h);
    con.writeString(line);
    put(1, 1, part(kBoxTopLeft));
    put(w, 1, part(kBoxTopRight));
    put(1, h, part(kBoxBottomLeft));
    put(w, h, part(kBoxBottomRight));
    drawTitle(frameAttr);
    client += kInset;

    drawn = 1;
    paintClient(1);
    showMouse();
}

void UiWindow::drawTitle(uint16_t attribute) {
    TextConsole& con = console();
    con.setWindow(client);
    int w = client.width();
    int length = title ? static_cast<int>(std::strlen(title)) : 0;
    const char* text = title ? title : "";
    // At w = 20 a title of 15 characters still fits and one of 16 is replaced.
    if (!(w - 4 > length)) text = "[.]";
    int n = static_cast<int>(std::strlen(text));
    // The brackets are not counted in n: with w = 20 and n = 6 the text starts at column 7 and
    // fills 7 to 14, leaving six cells on both sides.
    con.gotoXY(w / 2 - n / 2, 1);
    con.setAttribute(static_cast<uint8_t>(attribute));
    hideMouse();
    con.writeFormatted("[%s]", text);
    showMouse();
}

void UiWindow::changeRect(const UiRect& r) {
    // The old cells go back before the new place is read; otherwise, where the two rectangles
    // overlap, this window's own image would be saved as background.
    restoreUnder();
    outer = r;
    computeClient();
    saveUnder();
    if (drawn) draw(flags, bodyAttr, frameAttr);
}

void UiWindow::moveBy(int direction) {
    UiRect r = outer;
    switch (direction) {
        case kMoveLeft:
            r += UiRect(-1, 0, -1, 0);
            break;
        case kMoveRight:
            r += UiRect(1, 0, 1, 0);
            break;
        case kMoveUp:
            r += UiRect(0, -1, 0, -1);
            break;
        case kMoveDown:
            r += UiRect(0, 1, 0, 1);
            break;
        default:
            return;
    }
    // A step past the edge is dropped and the window stays where it is.
    if (onScreen(r)) changeRect(r);
}

void UiWindow::resizeEdge(int code) {
    if ((flags & wfNoResize) || zoomed || code == 0) return;
    // The sign gives the direction of growth, so left and top subtract it: kEdgeLeft takes x1 from
    // 10 to 9, and -kEdgeLeft takes it to 11.
    int s = signOf(code);
    UiRect r = outer;
    switch (code < 0 ? -code : code) {
        case kEdgeLeft:
            r.x1 = static_cast<int16_t>(r.x1 - s);
            break;
        case kEdgeRight:
            r.x2 = static_cast<int16_t>(r.x2 + s);
            break;
        case kEdgeTop:
            r.y1 = static_cast<int16_t>(r.y1 - s);
            break;
        case kEdgeBottom:
            r.y2 = static_cast<int16_t>(r.y2 + s);
            break;
        default:
            return;
    }
    // A size equal to the minimum is accepted. Both sizes are those of the outer rectangle, shadow
    // included.
    if (!onScreen(r) || minWidth() > r.width() || minHeight() > r.height()) return;
    changeRect(r);
}

bool UiWindow::setRect(UiRect r) {
    if (!onScreen(r)) return false;
    changeRect(r);
    return true;
}

void UiWindow::setZoomed(bool on) {
    // Repeating the current state must do nothing, or a second zoom would overwrite restoreRect
    // with the zoomed rectangle.
    if ((flags & wfNoZoom) || on == static_cast<bool>(zoomed)) return;
    zoomed = on;
    if (on) {
        if (firstRect == UiRect()) firstRect = outer;
        UiRect s = screenRect();
        // A window that already covers the screen and remembers only the screen falls back
        // to the rectangle it had at its first zoom.
        restoreRect = (outer == s && s == restoreRect) ? firstRect : outer;
        setRect(s);
    } else {
        // The two rectangles trade places: a window zoomed from A to the screen returns to A and
        // then remembers the screen, which the test above can recognise at the next zoom.
        UiRect t = outer;
        setRect(restoreRect);
        restoreRect = t;
    }
}

void UiWindow::paintClient(int full) {
    TextConsole& con = console();
    // paintContents can rely on the wrap setting, window and attribute set here. The body is not
    // cleared, so on a contents-only refresh it has to write over its old text itself.
    con.setWrapAdvance((flags & wfNoWrap) ? 0 : 1);
    con.setWindow(client);
    con.setAttribute(static_cast<uint8_t>(bodyAttr));
    if (flags & wfShowCursor) con.setCursorShape(kCursorNormal);
    paintContents(full);
    con.setWrapAdvance(0);
}

void UiWindow::refresh(int full) {
    if (full) {
        // The restore frees the buffer, so a new save must follow before draw; the shadow is then
        // shaded over the original cells.
        restoreUnder();
        saveUnder();
        draw(flags, bodyAttr, frameAttr);
    } else {
        paintClient(0);
    }
}

int UiWindow::paintContents(int) {
    return 1;
}

UiRect UiWindow::rect() {
    return outer;
}

uint16_t UiWindow::getEvent() {
    for (;;) {
        // The qualified call bypasses a readKey override in a derived class, while keyAvailable
        // and containsPoint inside it remain virtual.
        uint16_t key = UiObject::readKey();
        switch (key) {
            case KEY_F5:
                setZoomed(!isZoomed());
                break;
            case KEY_CTRL_F5: {
                if (isZoomed()) break;
                auto* frame = new UiMoveFrame(this);
                // The outline is always gone, its screen put back, before this window moves.
                if (!frame->run()) {
                    delete frame;
                } else if (frame->isZoomed()) {
                    delete frame;
                    // The outline's own rectangle is discarded, so this window un-zooms to where
                    // it stood before Ctrl-F5.
                    setZoomed(true);
                } else {
                    // The rectangle is copied out first because the outline is gone by the time
                    // setRect runs.
                    UiRect r = frame->rect();
                    delete frame;
                    setRect(r);
                    refresh(0);
                }
                break;
            }
            case KEY_ALT_F3:
                return KEY_ESC;
            default:
                return key;
        }
    }
}

bool UiWindow::eventPending() {
    return keyAvailable();
}

bool UiWindow::isZoomed() {
    return zoomed != 0;
}

// Of six columns the shadow takes two and the border two, leaving two for contents; four rows
// likewise leave one.
uint16_t UiWindow::minWidth() {
    return 6;
}

uint16_t UiWindow::minHeight() {
    return 4;
}

}  // namespace zquser
