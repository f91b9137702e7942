// What the terminal front end draws, worked out without a terminal: the colours of a video
// attribute, the form of the hardware cursor, and which cells changed since the last paint.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/video.h"

namespace zqhost {

// ANSI colour numbers 0-15 (0-7 normal, 8-15 bright) for one attribute byte. The PC orders
// its colours blue, green, red (bits 0-2) where ANSI orders them red, green, blue.
//
// Bit 7 selects blinking on a CGA/VGA in its power-on setting. A terminal cannot be relied on
// to blink, so the front end shows the bit as a bright background instead (the VGA's other
// setting); `brightBackgrounds` false drops it, for terminals with only eight colours.
struct TermColours {
    int foreground = 7;
    int background = 0;
    bool operator==(const TermColours&) const = default;
};
TermColours attributeColours(uint8_t attribute, bool brightBackgrounds = true);

// The ANSI number of PC colour 0-15.
int ansiColour(int pcColour);

enum class CursorForm { Hidden, Underline, Block };

// The CRT controller's cursor start and end scan lines as a terminal can show them: off when
// bit 5 of the start line is set, a block when it covers half of an 8-line cell or more (a
// split shape, end above start, too), else an underline.
CursorForm cursorForm(uint8_t firstLine, uint8_t lastLine);

// What the status line says beside the bell for keys dropped because the keyboard buffer and
// the keys held beyond it were full (none: nothing).
std::string droppedKeysNotice(unsigned dropped);

// A run of changed cells on one row.
struct CellRun {
    int row = 0;
    int column = 0;  // first changed cell
    int length = 0;
    bool operator==(const CellRun&) const = default;
};

// Remembers the cells last sent to the terminal, so that a paint sends only what changed.
class ScreenDiff {
  public:
    using Cells = std::array<uint16_t, std::size_t{zqm::kScreenColumns} * zqm::kScreenRows>;

    static Cells capture(const zqm::Video& video);

    // The runs where `now` differs from what was last painted (all of it after invalidate()),
    // and takes `now` as painted.
    std::vector<CellRun> update(const Cells& now);

    // The terminal lost what it showed (resize, suspend): the next update repaints all.
    void invalidate() { valid_ = false; }

  private:
    Cells painted_{};
    bool valid_ = false;
};

}  // namespace zqhost
