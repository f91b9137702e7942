// Decoding of what a terminal sends into the PC keyboard's key codes and mouse events.
//
// Terminals disagree: the same key arrives as SS3 or CSI, with or without an xterm modifier
// parameter, as a kitty CSI-u sequence or as xterm's modifyOtherKeys form. The decoder accepts
// all of them without terminfo, so that the keys the plug-in needs (Ctrl-Enter, Ctrl-F5,
// Alt-F3, Shift-arrows ...) work wherever the terminal can send them at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zqhost {

struct TermEvent {
    // Quit: the user asked to leave where no key reaches the debugger (F10 or Alt-X on the
    // request to enlarge a small terminal); the decoder itself never gives it.
    enum class Kind { None, Key, Mouse, Quit };
    Kind kind = Kind::None;
    uint16_t key = 0;  // BIOS code: scan code high, character low
    // Mouse: the left button's state at cell (x, y), 1-based.
    int x = 0, y = 0;
    bool pressed = false;
};

struct DecodeResult {
    size_t consumed = 0;  // bytes used; 0 with needMore when a sequence is incomplete
    bool needMore = false;
    TermEvent event;  // Kind::None for a recognised sequence that means nothing here
};

// Decodes the first event of `bytes`. With `atEnd` (no more bytes arrived within the escape
// delay) a lone ESC is the Esc key and an unfinished sequence is dropped.
DecodeResult decodeTerminalInput(std::string_view bytes, bool atEnd);

}  // namespace zqhost
