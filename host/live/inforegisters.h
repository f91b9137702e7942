// The guest's state as QEMU's monitor shows it (`info registers`): the general registers, the
// segment registers with their cached descriptors, the LDT and the GDT's place. The gdb stub's
// own register packet lacks the descriptor caches and the tables, which the debugger needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/debuggee/registers.h"
#include "host/debuggee/stopplace.h"

namespace zqhost {

// A segment register as the processor holds it: the selector and its cached descriptor.
struct CachedSegment {
    uint16_t selector = 0;
    uint32_t base = 0;
    uint32_t limit = 0;
    uint32_t flags = 0;  // the descriptor's high dword without the base bits
};

struct GuestState {
    Registers registers;
    unsigned cpl = 0;
    CachedSegment cs, ldt, tr;
    uint32_t gdtBase = 0, gdtLimit = 0;
    uint32_t idtBase = 0, idtLimit = 0;
    uint32_t cr0 = 0, cr3 = 0, cr4 = 0;
    uint32_t efer = 0;  // its low half: NXE is bit 11
    bool ldtUsable() const { return (ldt.selector & 0xFFFC) != 0 && (ldt.flags & 0x8000); }
    // What the debugger's screen shows of it.
    StopPlace place() const;
};

// The longest `info registers` text taken: QEMU's is a few KiB, with every vector register.
inline constexpr size_t kInfoRegistersLimit = 0x10000;

// The monitor's `info registers` text; false with `error` when it lacks what is needed or is
// longer than kInfoRegistersLimit. Takes time in proportion to the text's length.
bool parseInfoRegisters(const std::string& text, GuestState& state, std::string& error);

}  // namespace zqhost
