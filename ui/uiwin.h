// uiwin: the root of the toolkit's objects and the framed, shadowed, movable window every
// window of the plug-in derives from.
//
// Windows are modal and nest strictly: a window saves the cells under it when it is
// constructed, runs its own key loop on getEvent(), and puts the cells back when it is
// destroyed, before its creator reads its next key.
#pragma once

#include <cstdint>

#include "base/build.h"
#include "ui/geometry.h"

namespace zquser {

class UiObject {
  public:
    UiObject();
    virtual ~UiObject();
    UiObject(const UiObject&) = delete;
    UiObject& operator=(const UiObject&) = delete;

    virtual UiRect screenRect();
    // The next key; a mouse click inside the object reads as Esc.
    virtual uint16_t readKey();
    // A key or a click inside the object is pending.
    virtual bool keyAvailable();
    virtual void idleHook();
    virtual bool containsPoint(UiPoint p);

    UiObject* previous = nullptr;
};

// The most recently constructed live object; construction and destruction keep the chain and
// nothing else reads it.
extern UiObject* topObject;

// Window flags, set by a window class before its first draw.
inline constexpr uint16_t wfKeepBody = 0x01;    // draw does not clear the body
inline constexpr uint16_t wfNoShadow = 0x02;    // draw draws no shadow
inline constexpr uint16_t wfKeepCursor = 0x04;  // the destructor leaves the cursor shape alone
inline constexpr uint16_t wfNoResize = 0x08;    // resizeEdge does nothing
inline constexpr uint16_t wfNoWrap = 0x10;      // body painting with wrap advance 0
inline constexpr uint16_t wfShowCursor = 0x20;  // body painting shows the cursor
inline constexpr uint16_t wfNoZoom = 0x40;      // setZoomed does nothing

// moveBy directions.
enum MoveDirection : int {
    kMoveNone = 0,
    kMoveLeft = 1,
    kMoveRight = 2,
    kMoveUp = 3,
    kMoveDown = 4
};
// resizeEdge codes: the edge, signed (positive grows, negative shrinks).
enum ResizeEdge : int { kEdgeLeft = 1, kEdgeRight = 2, kEdgeTop = 3, kEdgeBottom = 4 };

class UiWindow : public UiObject {
  public:
    // `frame` becomes `outer`, and the screen under it is saved at once; callers pass
    // rectangles inside the screen. A null caption is shown as "Untitled".
    UiWindow(UiRect frame, const char* caption);
    ~UiWindow() override;

    bool containsPoint(UiPoint p) override;

    virtual void saveUnder();
    virtual void restoreUnder();
    virtual void draw(uint16_t flags, uint16_t bodyAttr, uint16_t frameAttr);
    virtual void drawTitle(uint16_t attr);
    virtual void moveBy(int direction);
    virtual void resizeEdge(int code);
    virtual void setZoomed(bool on);
    // False when the rectangle would leave the screen; nothing changes then.
    virtual bool setRect(UiRect r);
    virtual void paintClient(int full);
    // A one-character text in a buffer the next call overwrites; null when style > 1 or
    // index > 5.
    virtual const char* frameChar(int style, int index);
    // Returns the previous style; a value outside 0..2 is stored as 0.
    virtual int setFrameStyle(int style);
    virtual void refresh(int full);
    // `full` is 1 for a complete repaint and 0 for a contents-only refresh.
    virtual int paintContents(int full);
    virtual UiRect rect();
    // The next key after F5 (zoom), Ctrl-F5 (move/re-size) and Alt-F3 (as Esc) are handled.
    virtual uint16_t getEvent();
    virtual bool eventPending();
    virtual bool isZoomed();
    virtual uint16_t minWidth();
    virtual uint16_t minHeight();

    // Fields are open: the move/re-size outline takes its target's rectangle, flags,
    // attributes and minima.
    char* title = nullptr;
    uint8_t* saveBuffer = nullptr;  // cells under `outer` while the window is on screen
    UiRect outer;                   // the whole window, shadow included
    UiRect client;                  // the interior inside the frame
    UiRect firstRect;               // `outer` at the first zoom
    UiRect restoreRect;             // where the next zoom or un-zoom goes back to
    uint16_t saveSize = 0;
    uint16_t bodyAttr = 0;
    uint16_t frameAttr = 0;
    uint16_t flags = 0;
    uint16_t drawn = 0;
    uint16_t zoomed = 0;
    NatInt frameStyle = 0;

  protected:
    // Every field zero, no title, nothing saved; the cursor shape and the wrap advance are
    // left alone. For the move/re-size outline, which fills the fields itself.
    UiWindow();

    // The frame is `outer` without its shadow; the client area is the frame inset by one.
    void computeClient();
    // Restore, take the new rectangle, save, and draw again once the window has been drawn.
    void changeRect(const UiRect& r);
    static char* copyText(const char* s);
};

// Cells at window-relative positions of the console's current window, each read or write
// bracketed by hiding and showing the mouse cursor.
uint16_t readCellAt(int x, int y);
void writeCellAt(int x, int y, uint16_t value);

}  // namespace zquser
