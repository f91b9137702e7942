// The plug-in's platform as both sides of it see it: the plain shapes that the plug-in's calls
// carry and that the machine serves. The interrupt register block and the numbers of the
// software interrupts and their functions, as the services' own documents name them; the
// processor's fault; the far pointer of the 16-bit build; the Win32 and DOS data the plug-in
// reads. Nothing here does anything: the system calls through base/platform.h, and the machine
// (machine/) gives these shapes their behaviour.
#pragma once

#include <cstdint>
#include <optional>

namespace zquser::platform {

// The register block of a software interrupt, as a protected-mode program fills it before the
// call and reads it afterwards. FLAGS carries the carry and zero flags the services report in.
inline constexpr uint16_t kCarryFlag = 0x0001;
inline constexpr uint16_t kZeroFlag = 0x0040;

struct RegisterBlock {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    uint16_t flags = 0;

    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    bool carry() const { return flags & kCarryFlag; }
    bool zero() const { return flags & kZeroFlag; }
    void setFlag(uint16_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
};

// The callers and the handlers of the software interrupts use these and no bare numbers.
namespace vector {
inline constexpr uint8_t kBiosKeyboard = 0x16;
inline constexpr uint8_t kDpmi = 0x31;
inline constexpr uint8_t kMouse = 0x33;
}  // namespace vector

// INT 31h, AX: the DPMI 0.9 descriptor management functions, and the DPMI 1.0 error codes a
// failed call leaves in AX.
namespace dpmi {
inline constexpr uint16_t kAllocateDescriptors = 0x0000;
inline constexpr uint16_t kFreeDescriptor = 0x0001;
inline constexpr uint16_t kSegmentToDescriptor = 0x0002;
inline constexpr uint16_t kGetSelectorIncrement = 0x0003;
inline constexpr uint16_t kLockSelector = 0x0004;    // reserved
inline constexpr uint16_t kUnlockSelector = 0x0005;  // reserved
inline constexpr uint16_t kGetSegmentBase = 0x0006;
inline constexpr uint16_t kSetSegmentBase = 0x0007;
inline constexpr uint16_t kSetSegmentLimit = 0x0008;
inline constexpr uint16_t kSetAccessRights = 0x0009;

inline constexpr uint16_t kUnsupportedFunction = 0x8001;
inline constexpr uint16_t kDescriptorUnavailable = 0x8011;
inline constexpr uint16_t kInvalidValue = 0x8021;
inline constexpr uint16_t kInvalidSelector = 0x8022;
}  // namespace dpmi

// INT 16h, AH: the BIOS keyboard functions.
namespace bios {
inline constexpr uint8_t kReadKey = 0x00;
inline constexpr uint8_t kKeyStatus = 0x01;
}  // namespace bios

// INT 33h, AX: the mouse driver functions.
namespace mouse {
inline constexpr uint16_t kReset = 0x0000;
inline constexpr uint16_t kShowCursor = 0x0001;
inline constexpr uint16_t kHideCursor = 0x0002;
inline constexpr uint16_t kGetPositionAndButtons = 0x0003;
}  // namespace mouse

// A fault of the processor, handed back to the caller as a value.
struct Fault {
    static constexpr uint8_t kNotPresent = 11;         // #NP
    static constexpr uint8_t kGeneralProtection = 13;  // #GP
    static constexpr uint8_t kPageFault = 14;          // #PF
    uint8_t vector = 0;
    uint32_t errorCode = 0;
    uint32_t address = 0;  // #PF: the linear address (CR2)

    bool operator==(const Fault&) const = default;
};

// The data segment registers a ring-3 program may load.
enum class SegmentRegister { es, ds, fs, gs };

enum class AddressSize { bits16, bits32 };

// The width of a build of the plug-in: its offsets and natural int, the form of its LAR and LSL
// and the addressing of its reads through a selector. The plug-in is compiled in one
// (base/build.h); what the plug-in and the debugger share of its rules (rules/) is compiled for
// a width given as a template argument.
enum class BuildWidth { bits16, bits32 };

// A byte read through a selector: its value, or the fault that stopped it.
struct ByteRead {
    std::optional<Fault> fault;
    uint8_t value = 0;
};

// A block read through a selector: how many bytes came, and the fault that stopped the copy
// before all of them did (none when all came).
struct BlockRead {
    uint32_t count = 0;
    std::optional<Fault> fault;
};

inline constexpr uint32_t kPageSize = 0x1000;

// A far pointer as the 16-bit build holds it: offset in the low word, selector in the high word.
inline constexpr uint32_t makeFar(uint16_t selector, uint16_t offset) {
    return (uint32_t{selector} << 16) | offset;
}
inline constexpr uint16_t farSelector(uint32_t far) {
    return static_cast<uint16_t>(far >> 16);
}
inline constexpr uint16_t farOffset(uint32_t far) {
    return static_cast<uint16_t>(far);
}

// Win32.
using BOOL = int32_t;
using HANDLE = uint32_t;

// The find-first lookup of DOS: the first directory entry that matches a path, with its
// attributes, its last-write time and date in packed DOS form and its size.
struct DosFindData {
    uint8_t attributes = 0;
    uint16_t writeTime = 0;
    uint16_t writeDate = 0;
    uint32_t size = 0;
    char name[13] = {};
};

inline constexpr uint8_t kDosHidden = 0x02;
inline constexpr uint8_t kDosSystem = 0x04;
inline constexpr uint8_t kDosDirectory = 0x10;
inline constexpr uint8_t kDosArchive = 0x20;

inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosNoMoreFiles = 18;

}  // namespace zquser::platform
