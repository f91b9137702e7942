#include "host/debugger/screen.h"

#include <string>

#include "api/zquser.h"
#include "host/common/hex.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint8_t kBar = 0x70;     // black on light grey
constexpr uint8_t kText = 0x07;    // light grey on black
constexpr uint8_t kLabel = 0x0B;   // light cyan on black
constexpr uint8_t kCursor = 0x1F;  // white on blue: the current instruction

void put(int column, int row, const std::string& text, uint8_t attribute) {
    auto& video = zqm::machine().video();
    for (size_t i = 0; i < text.size(); ++i)
        video.setCell(column + static_cast<int>(i), row,
                      static_cast<uint16_t>(static_cast<uint8_t>(text[i]) | (attribute << 8)));
}

void fillRow(int row, uint8_t attribute) {
    put(0, row, std::string(zqm::kScreenColumns, ' '), attribute);
}

}  // namespace

void drawStopReason(zquser::StopReason stopReason, bool snapshot) {
    fillRow(22, kText);
    std::string text = std::string("Stopped: ") + zquser::stopReasonName(stopReason);
    if (snapshot) text += " (snapshot: nothing runs)";
    put(1, 22, text, kLabel);
}

void drawMessage(const std::string& text) {
    fillRow(23, kText);
    put(1, 23, text.substr(0, zqm::kScreenColumns - 2), kLabel);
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

    fillRow(24, kBar);
    put(1, 24, "F8 Step  F9 Run  F10 Quit  Ctrl-Enter Selectors", kBar);
    video.setCursorPosition(0, 23);
}

}  // namespace zqhost
