// The PC keyboard's key codes as the BIOS keyboard service (INT 16h) returns them and as the
// debugger hands them to USERAPIKEYPRESSED: the scan code in the high byte, the character in
// the low byte (0 for the extended keys). The plug-in, the debugger and its terminal all take
// them from here.
#pragma once

#include <cstdint>

namespace zquser::key {

// Scan codes of the US layout for the printable characters 0x20-0x7E, by character.
inline constexpr uint8_t kCharacterScanCodes[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// The scan code of a printable character's key; 0 for any other character.
constexpr uint8_t scanCodeOf(char c) {
    auto code = static_cast<unsigned char>(c);
    return code >= 0x20 && code <= 0x7E ? kCharacterScanCodes[code - 0x20] : 0;
}

// The key a printable character is typed with (Shift included where the layout needs it).
constexpr uint16_t ofCharacter(char c) {
    return static_cast<uint16_t>(scanCodeOf(c) << 8 | static_cast<unsigned char>(c));
}

// Ctrl with a letter a-z: the letter's scan code and its control character (1-26).
constexpr uint16_t ctrlLetter(char lower) {
    return static_cast<uint16_t>(scanCodeOf(lower) << 8 | (lower - 'a' + 1));
}

// Alt with a letter: its scan code and no character. Alt with a digit has scan codes of its
// own, 78h (1) to 81h (0).
constexpr uint16_t altLetter(char lower) {
    return static_cast<uint16_t>(scanCodeOf(lower) << 8);
}
constexpr uint16_t altDigit(char digit) {
    return static_cast<uint16_t>((0x78 + (digit == '0' ? 9 : digit - '1')) << 8);
}

// F1-F10 alone and with Shift, Ctrl and Alt.
constexpr uint16_t f(int n) {
    return static_cast<uint16_t>((0x3A + n) << 8);
}
constexpr uint16_t shiftF(int n) {
    return static_cast<uint16_t>((0x53 + n) << 8);
}
constexpr uint16_t ctrlF(int n) {
    return static_cast<uint16_t>((0x5D + n) << 8);
}
constexpr uint16_t altF(int n) {
    return static_cast<uint16_t>((0x67 + n) << 8);
}

inline constexpr uint16_t Esc = 0x011B;
inline constexpr uint16_t Backspace = 0x0E08;
inline constexpr uint16_t Tab = 0x0F09;
inline constexpr uint16_t Enter = 0x1C0D;
inline constexpr uint16_t CtrlEnter = 0x1C0A;  // Enter's scan code with Ctrl-J's character
inline constexpr uint16_t AltEnter = 0x1C00;
inline constexpr uint16_t CtrlS = ctrlLetter('s');
inline constexpr uint16_t CtrlD = ctrlLetter('d');
inline constexpr uint16_t CtrlG = ctrlLetter('g');
inline constexpr uint16_t CtrlL = ctrlLetter('l');
inline constexpr uint16_t CtrlN = ctrlLetter('n');
inline constexpr uint16_t AltX = altLetter('x');
inline constexpr uint16_t F1 = f(1);
inline constexpr uint16_t F5 = f(5);
inline constexpr uint16_t F8 = f(8);
inline constexpr uint16_t F9 = f(9);
inline constexpr uint16_t F10 = f(10);
inline constexpr uint16_t CtrlF4 = ctrlF(4);
inline constexpr uint16_t CtrlF5 = ctrlF(5);
inline constexpr uint16_t AltF3 = altF(3);

// The cursor and editing keys. Shift gives the keypad's digit (or point) as the character.
inline constexpr uint16_t Home = 0x4700, ShiftHome = 0x4737, CtrlHome = 0x7700, AltHome = 0x9700;
inline constexpr uint16_t Up = 0x4800, ShiftUp = 0x4838, CtrlUp = 0x8D00, AltUp = 0x9800;
inline constexpr uint16_t PgUp = 0x4900, ShiftPgUp = 0x4939, CtrlPgUp = 0x8400, AltPgUp = 0x9900;
inline constexpr uint16_t Left = 0x4B00, ShiftLeft = 0x4B34, CtrlLeft = 0x7300, AltLeft = 0x9B00;
inline constexpr uint16_t Right = 0x4D00, ShiftRight = 0x4D36, CtrlRight = 0x7400,
                          AltRight = 0x9D00;
inline constexpr uint16_t End = 0x4F00, ShiftEnd = 0x4F31, CtrlEnd = 0x7500, AltEnd = 0x9F00;
inline constexpr uint16_t Down = 0x5000, ShiftDown = 0x5032, CtrlDown = 0x9100, AltDown = 0xA000;
inline constexpr uint16_t PgDn = 0x5100, ShiftPgDn = 0x5133, CtrlPgDn = 0x7600, AltPgDn = 0xA100;
inline constexpr uint16_t Ins = 0x5200, ShiftIns = 0x5230, CtrlIns = 0x9200, AltIns = 0xA200;
inline constexpr uint16_t Del = 0x5300, ShiftDel = 0x532E, CtrlDel = 0x9300, AltDel = 0xA300;

}  // namespace zquser::key
