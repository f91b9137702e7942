// Keyboard and mouse input of the toolkit, read directly through the BIOS keyboard service
// (INT 16h) and the mouse driver (INT 33h). Key codes are BIOS codes: scan code in the high
// byte, character in the low byte (0 for extended keys).
#pragma once

#include <cstdint>

namespace zquser {

inline constexpr uint16_t KEY_ESC = 0x011B;
inline constexpr uint16_t KEY_BACKSPACE = 0x0E08;
inline constexpr uint16_t KEY_ENTER = 0x1C0D;
inline constexpr uint16_t KEY_CTRL_ENTER = 0x1C0A;
inline constexpr uint16_t KEY_CTRL_S = 0x1F13;
inline constexpr uint16_t KEY_CTRL_D = 0x2004;
inline constexpr uint16_t KEY_CTRL_G = 0x2207;
inline constexpr uint16_t KEY_CTRL_L = 0x260C;
inline constexpr uint16_t KEY_CTRL_N = 0x310E;
inline constexpr uint16_t KEY_F1 = 0x3B00;
inline constexpr uint16_t KEY_F5 = 0x3F00;
inline constexpr uint16_t KEY_UP = 0x4800;
inline constexpr uint16_t KEY_SHIFT_UP = 0x4838;  // keypad 8 with Shift gives its digit
inline constexpr uint16_t KEY_PGUP = 0x4900;
inline constexpr uint16_t KEY_LEFT = 0x4B00;
inline constexpr uint16_t KEY_SHIFT_LEFT = 0x4B34;
inline constexpr uint16_t KEY_RIGHT = 0x4D00;
inline constexpr uint16_t KEY_SHIFT_RIGHT = 0x4D36;
inline constexpr uint16_t KEY_DOWN = 0x5000;
inline constexpr uint16_t KEY_SHIFT_DOWN = 0x5032;
inline constexpr uint16_t KEY_PGDN = 0x5100;
inline constexpr uint16_t KEY_DEL = 0x5300;
inline constexpr uint16_t KEY_CTRL_F4 = 0x6100;
inline constexpr uint16_t KEY_CTRL_F5 = 0x6200;
inline constexpr uint16_t KEY_ALT_F3 = 0x6A00;
inline constexpr uint16_t KEY_CTRL_END = 0x7500;
inline constexpr uint16_t KEY_CTRL_PGDN = 0x7600;
inline constexpr uint16_t KEY_CTRL_HOME = 0x7700;
inline constexpr uint16_t KEY_CTRL_PGUP = 0x8400;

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
