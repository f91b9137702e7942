// Key names of scripts and the terminal: the plug-in's BIOS key codes (scan code in the high
// byte, character in the low byte) and the host's own keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/keys.h"

namespace zqhost {

namespace key = zquser::key;

// A key name (case-insensitive) or a code 0xHHHH.
std::optional<uint16_t> parseKey(std::string_view word);

// The key a PC keyboard gives for a printable character (0x20-0x7E), as `type` sends it.
std::optional<uint16_t> keyForCharacter(char c);

}  // namespace zqhost
