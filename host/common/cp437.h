// Code page 437 as a VGA text screen shows it, to Unicode: the glyphs of the control range
// (0x01-0x1F, 0x7F) included, 0x00 as a blank.
#pragma once

#include <cstdint>
#include <string>

namespace zqhost {

char32_t cp437ToUnicode(uint8_t byte);

// The UTF-8 bytes of one code point.
void appendUtf8(std::string& out, char32_t code);

}  // namespace zqhost
