#include "host/debugger/screen.h"

#include <string>

#include "api/zquser.h"
#include "host/common/hex.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

// In these attributes the high digit is the background and the low one the foreground: 0x1F is
// white (F) on blue (1).
constexpr uint8_t kBar = 0x70;     // black on light grey
constexpr uint8_t kText = 0x07;    // light grey on black
constexpr uint8_t kLabel = 0x0B;   // light cyan on black
constexpr uint8_t kCursor = 0x1F;  // white on blue: the current instruction

// A cell holds the character in its low byte and the attribute in its high byte: 'A' (0x41) with
// kLabel becomes 0x0B41. The cast to uint8_t keeps a character above 0x7F from being sign-extended
// over the attribute. Nothing is clipped here; the length is up to the caller.
void put(int column, int row, const std::string& text, uint8_t attribute) {
    auto& video = zqm::machine().video();
    for (size_t i = 0; i < text.size(); ++i)
        video.setCell(column + static_cast<int>(i), row,
                      static_cast<uint16_t>(static_cast<uint8_t>(text[i]) | (attribute << 8)));
}

void fillRow(int row, uint8_t attribute) {
    put(0, row, std::string(zqm::kScreenColumns, ' '), attribute);
}

// A text cut to `width` columns, marked with a `>` where it is (a long symbol's name).
std::string fitted(const std::string& text, size_t width) {
    return text.size() <= width ? text : text.substr(0, width - 1) + ">";
}

}  // namespace

void drawStatus(const std::string& text) {
    fillRow(22, kText);
    put(1, 22, fitted(text, zqm::kScreenColumns - 2), kLabel);
}

void drawStopReason(zquser::StopReason stopReason, bool snapshot, const std::string& where) {
    if (stopReason == zquser::StopReason::Running) return drawStatus("Running");
    std::string text = std::string("Stopped: ") + zquser::stopReasonName(stopReason);
    if (!where.empty()) text += " at " + where;
    if (snapshot) text += " (snapshot: nothing runs)";
    drawStatus(text);
}

void drawStopPlace(const StopPlace& place, uint32_t eflags, const std::vector<OwnSelector>& own) {
    constexpr int kColumn = 40, kWidth = zqm::kScreenColumns - kColumn;
    // Blanks the right part of a row, then writes into it. The cut at kWidth keeps a long text
    // from running past the last column.
    auto line = [](int row, const std::string& text) {
        put(kColumn, row, std::string(kWidth, ' '), kText);
        put(kColumn, row, text.substr(0, kWidth), kText);
    };
    line(16, modeText(place, eflags));
    line(17, "CPL " + std::to_string(place.cpl) + "  CR0 " + hexDigits(place.cr0, 8) + "  CR3 " +
                 hexDigits(place.cr3, 8));
    line(18, "GDTR " + hexDigits(place.gdtr.base, 8) + " " + hexDigits(place.gdtr.limit, 4) +
                 "  IDTR " + hexDigits(place.idtr.base, 8) + " " + hexDigits(place.idtr.limit, 4));
    line(19, "LDTR " + hexDigits(place.ldtr.selector, 4) + " " + hexDigits(place.ldtr.base, 8) +
                 " " + hexDigits(place.ldtr.limit, 8) + "  TR " + hexDigits(place.tr.selector, 4));
    // Why no LDT is listed comes first; else a limit that had to be cut is said there.
    std::string reason = noLdtReason(place, eflags);
    if (reason.empty()) reason = clampedLimitsNote(place);
    // The own selectors take a second row where no reason needs it; '!' marks one whose entry
    // keeps the debuggee's out of sight.
    std::vector<std::string> rows{"Own selectors:"};
    // The index of the last row the selectors may use: 0 when the reason needs row 21, 1 when that
    // row is free.
    const size_t last = reason.empty() ? 1 : 0;
    for (const auto& o : own) {
        std::string item = " " + hexDigits(o.selector, 4) + (o.hidesDebuggees ? "!" : "");
        if (rows.back().size() + item.size() <= static_cast<size_t>(kWidth)) {
            rows.back() += item;
            continue;
        }
        // The row being filled is already the last one allowed, so the remaining selectors are not
        // listed.
        if (rows.size() - 1 == last) {
            // No room left: the last ones are summed up.
            std::string& full = rows.back();
            while (full.size() + 4 > static_cast<size_t>(kWidth)) full.erase(full.rfind(' '));
            // Whole items were dropped, each from its leading blank on, until these four
            // characters fit. At a width of 40, the heading and five plain items take 39; dropping
            // one leaves 34, and the row ends at 38.
            full += " ...";
            break;
        }
        // Fourteen blanks, the length of "Own selectors:", line the second row up under the first
        // item.
        rows.push_back(std::string(14, ' ') + item);
    }
    line(20, rows[0]);
    // The reason takes the whole of row 21, so it also covers a module listed there on the left.
    // Without one, only the right part is rewritten, with an empty text clearing what stood there.
    if (!reason.empty()) {
        fillRow(21, kText);
        put(1, 21, reason.substr(0, zqm::kScreenColumns - 2), kLabel);
    } else {
        line(21, rows.size() > 1 ? rows[1] : "");
    }
}

void drawPointList(const std::vector<std::string>& lines) {
    // Row 21 is the stop place's line for a stop without an LDT or with a clamped table limit.
    constexpr int kFirst = 16, kLast = 20, kWidth = 37;
    auto line = [](int row, const std::string& text, uint8_t attribute) {
        put(1, row, std::string(kWidth, ' '), kText);
        put(1, row, fitted(text, kWidth), attribute);
    };
    line(15, lines.empty() ? "Breakpoints: none (F2 sets one)" : "Breakpoints:", kLabel);
    size_t rows = kLast - kFirst + 1;
    for (size_t i = 0; i < rows; ++i) {
        std::string text;
        if (i < lines.size()) text = "  " + lines[i];
        if (i == rows - 1 && lines.size() > rows)
            text = "  ... " + std::to_string(lines.size() - rows + 1) + " more";
        line(kFirst + static_cast<int>(i), text, kText);
    }
}

std::string messageLine(const std::string& text) {
    if (text.size() <= kMessageWidth) return text;
    // The start says what failed, the end most often why: both stay.
    constexpr size_t kMark = 3, kHead = (kMessageWidth - kMark) / 3;
    constexpr size_t kTail = kMessageWidth - kMark - kHead;
    return text.substr(0, kHead) + "..." + text.substr(text.size() - kTail);
}

std::string promptLine(const std::string& label, const std::string& typed) {
    std::string line = label + typed + "_";
    if (line.size() <= kMessageWidth) return line;
    size_t room = kMessageWidth - label.size() - 4;  // "...", the cursor
    return label + "..." + typed.substr(typed.size() - room) + "_";
}

void drawMessage(const std::string& text) {
    fillRow(23, kText);
    put(1, 23, messageLine(text), kLabel);
}

void drawKeyBar(bool live, bool besideGdb) {
    fillRow(24, kBar);
    if (besideGdb) {
        put(1, 24, "F7 Stop/Cont (QMP, gdb not told) F10 Quit ^Enter Selectors ^L Repaint", kBar);
        return;
    }
    put(1, 24,
        std::string(live ? "F2 Break F4 Run-to F6 Over " : "") +
            "F8 Step F9 Run F10 Quit ^Enter Selectors ^L Repaint",
        kBar);
}

void drawDebuggerScreen(const Target& target, const std::string& pluginModule,
                        zquser::StopReason stopReason) {
    auto& video = zqm::machine().video();
    for (int row = 0; row < zqm::kScreenRows; ++row) fillRow(row, kText);

    fillRow(0, kBar);
    put(1, 0, "zqhost", kBar);
    put(10, 0, "target: " + target.name, kBar);
    put(50, 0, "user API: " + pluginModule, kBar);

    const Registers& r = target.registers;
    struct Reg {
        const char* name;
        uint32_t value;
    };
    const Reg wide[] = {{"EAX", r.eax}, {"EBX", r.ebx},   {"ECX", r.ecx}, {"EDX", r.edx},
                        {"ESI", r.esi}, {"EDI", r.edi},   {"EBP", r.ebp}, {"ESP", r.esp},
                        {"EIP", r.eip}, {"EFL", r.eflags}};
    for (int i = 0; i < 10; ++i) {
        int column = 62, row = 2 + i;
        put(column, row, wide[i].name, kLabel);
        put(column + 4, row, hexDigits(wide[i].value, 8), kText);
    }
    const Reg segments[] = {{"CS", r.cs}, {"DS", r.ds}, {"ES", r.es},
                            {"FS", r.fs}, {"GS", r.gs}, {"SS", r.ss}};
    for (int i = 0; i < 6; ++i) {
        int column = 62 + (i % 2) * 9, row = 13 + i / 2;
        put(column, row, segments[i].name, kLabel);
        put(column + 3, row, hexDigits(segments[i].value, 4), kText);
    }

    // The code pane, rows 2 to 13 left of the registers, is host/debugger/codepane.cpp's.

    put(1, 15, "Modules:", kLabel);
    int row = 16;
    for (const auto& module : target.modules) {
        if (row > 21) break;
        put(3, row++, hexDigits(module.value, 8) + "  " + module.name, kText);
    }
    drawStopReason(stopReason);

    // The key bar, row 24, is drawKeyBar's: only the debugger knows what runs here.
    fillRow(24, kBar);
    video.setCursorPosition(0, 23);
}

}  // namespace zqhost
