// Key names of scripts and the terminal: the plug-in's BIOS key codes (scan code in the high
// byte, character in the low byte) and the host's own keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zqhost {

namespace key {
inline constexpr uint16_t Esc = 0x011B;
inline constexpr uint16_t Enter = 0x1C0D;
inline constexpr uint16_t CtrlEnter = 0x1C0A;
inline constexpr uint16_t F8 = 0x4200;
inline constexpr uint16_t F9 = 0x4300;
inline constexpr uint16_t F10 = 0x4400;
inline constexpr uint16_t AltX = 0x2D00;
}  // namespace key

// A key name (case-insensitive) or a code 0xHHHH.
std::optional<uint16_t> parseKey(std::string_view word);

// The key a PC keyboard gives for a printable character (0x20-0x7E), as `type` sends it.
std::optional<uint16_t> keyForCharacter(char c);

}  // namespace zqhost
