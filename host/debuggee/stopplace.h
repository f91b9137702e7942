// Where the processor stands at a stop, beyond the registers a program sees: its mode, its
// privilege level, the control registers and the system tables. A live PC's comes from the
// emulator's monitor, a target file's from its [processor] table (a protected-mode DPMI client
// unless the file says otherwise). The debugger's screen shows it, so that the user knows which
// tables the Selector Window lists.
#pragma once

#include <cstdint>
#include <string>

namespace zqhost {

struct TableRegister {
    uint32_t base = 0;
    uint32_t limit = 0;
};

// LDTR and TR: a selector, and the base and limit of the descriptor it named when loaded, with
// its access byte as the processor keeps it (0 where that is not known).
struct SystemSegment {
    uint16_t selector = 0;
    uint32_t base = 0;
    uint32_t limit = 0;
    uint8_t access = 0;
};

struct StopPlace {
    // A ring-3 client of a DPMI host that pages: PE, ET and PG.
    uint32_t cr0 = 0x80000011;
    uint32_t cr3 = 0;
    uint32_t cr4 = 0;
    uint32_t efer = 0;  // its low half (NXE: the execute-disable bit of PAE's entries)
    unsigned cpl = 3;
    // The code segment's default size (its D bit).
    bool code32 = true;
    TableRegister gdtr, idtr;
    // A table of the machine's size: 8192 entries.
    SystemSegment ldtr{0x0028, 0, 0xFFFF};
    SystemSegment tr;
    // The limits as given, where they were past what the processor can use and `gdtr` and
    // `ldtr` hold them clamped (see clampTableLimits); zero where they were not.
    uint32_t gdtLimitGiven = 0, ldtLimitGiven = 0;
};

// The largest descriptor table the processor indexes: 8192 entries of 8 bytes (64 KiB).
inline constexpr uint32_t kTableLimitMax = 0xFFFF;

// The GDT's and the LDT's limits cut to kTableLimitMax, the limits given kept beside them: a
// stub or a file can name any limit, and a table larger than 64 KiB is one nothing can use.
void clampTableLimits(StopPlace& place);
// What clampTableLimits cut, in one line for the screen; empty when it cut nothing.
std::string clampedLimitsNote(const StopPlace& place);

enum class CpuMode { real, virtual8086, protected16, protected32 };

inline constexpr uint32_t kCr0Protected = 0x00000001;
inline constexpr uint32_t kCr0Paging = 0x80000000;
inline constexpr uint32_t kCr4Pae = 0x00000020;
inline constexpr uint32_t kEflagsVm = 0x00020000;

CpuMode cpuMode(const StopPlace& place, uint32_t eflags);
// "32-bit protected mode, paging (PAE)", "real mode", ...
std::string modeText(const StopPlace& place, uint32_t eflags);
// Why the Selector Window lists no LDT of the guest's (or not the one its segments use) at
// this stop, in one line; empty when an LDT is loaded and in use.
std::string noLdtReason(const StopPlace& place, uint32_t eflags);

}  // namespace zqhost
