// Keyboard and mouse input of the toolkit, read directly through the BIOS keyboard service
// (INT 16h) and the mouse driver (INT 33h). Key codes are BIOS codes: scan code in the high
// byte, character in the low byte (0 for extended keys).
#pragma once

#include <cstdint>

#include "api/keys.h"

namespace zquser {

// The toolkit's names of the keys it reads.
inline constexpr uint16_t KEY_ESC = key::Esc;
inline constexpr uint16_t KEY_BACKSPACE = key::Backspace;
inline constexpr uint16_t KEY_ENTER = key::Enter;
inline constexpr uint16_t KEY_CTRL_ENTER = key::CtrlEnter;
inline constexpr uint16_t KEY_CTRL_S = key::CtrlS;
inline constexpr uint16_t KEY_CTRL_D = key::CtrlD;
inline constexpr uint16_t KEY_CTRL_G = key::CtrlG;
inline constexpr uint16_t KEY_CTRL_L = key::CtrlL;
inline constexpr uint16_t KEY_CTRL_N = key::CtrlN;
inline constexpr uint16_t KEY_F1 = key::F1;
inline constexpr uint16_t KEY_F5 = key::F5;
inline constexpr uint16_t KEY_UP = key::Up;
inline constexpr uint16_t KEY_SHIFT_UP = key::ShiftUp;
inline constexpr uint16_t KEY_PGUP = key::PgUp;
inline constexpr uint16_t KEY_LEFT = key::Left;
inline constexpr uint16_t KEY_SHIFT_LEFT = key::ShiftLeft;
inline constexpr uint16_t KEY_RIGHT = key::Right;
inline constexpr uint16_t KEY_SHIFT_RIGHT = key::ShiftRight;
inline constexpr uint16_t KEY_DOWN = key::Down;
inline constexpr uint16_t KEY_SHIFT_DOWN = key::ShiftDown;
inline constexpr uint16_t KEY_PGDN = key::PgDn;
inline constexpr uint16_t KEY_DEL = key::Del;
inline constexpr uint16_t KEY_CTRL_F4 = key::CtrlF4;
inline constexpr uint16_t KEY_CTRL_F5 = key::CtrlF5;
inline constexpr uint16_t KEY_ALT_F3 = key::AltF3;
inline constexpr uint16_t KEY_CTRL_END = key::CtrlEnd;
inline constexpr uint16_t KEY_CTRL_PGDN = key::CtrlPgDn;
inline constexpr uint16_t KEY_CTRL_HOME = key::CtrlHome;
inline constexpr uint16_t KEY_CTRL_PGUP = key::CtrlPgUp;

// Program-wide mouse state: a click seen and not yet consumed survives from one window to the
// next.
extern bool mouseClickPending;
extern int16_t mouseColumn;  // 1-based screen cell of the last click
extern int16_t mouseRow;

// Looks at the mouse; if a button is down, waits until the button state changes and records
// the click at the position where that happened.
void pollMouse();

// One step each of the mouse driver's cursor counter; every direct screen access is bracketed
// by the two, and the brackets nest.
void hideMouse();
void showMouse();

// The BIOS keyboard service: whether a key waits (the key stays), and the next key (blocks).
bool biosKeyAvailable();
uint16_t biosReadKey();

}  // namespace zquser
