// What the platform offers the plug-in, in the shapes it offers it: the software interrupts it
// calls (the BIOS keyboard, the DPMI host, the mouse driver), the descriptor instructions, reads
// through a selector, the registers a ring-3 program sees, calls of guest code, the Win32 and
// kernel imports (the far heap among them), the DOS file lookup, video memory and guest memory.
// The system reaches the platform through this header and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "machine/blockread.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/registers.h"
#include "machine/services.h"
#include "machine/video.h"
#include "machine/win32.h"

namespace zquser::platform {

// Software interrupts, with their register block.
using zqm::RegisterBlock;
namespace vector = zqm::vector;
namespace dpmi = zqm::dpmi;
namespace bios = zqm::bios;
namespace mouse = zqm::mouse;
void int16(RegisterBlock& r);
void int31(RegisterBlock& r);
void int33(RegisterBlock& r);

// The descriptor instructions; each returns the zero flag.
using zqm::lar16;
using zqm::lar32;
using zqm::lsl16;
using zqm::lsl32;
using zqm::verr;
using zqm::verw;

// Segment registers and reads through a selector.
using zqm::AddressSize;
using zqm::BlockRead;
using zqm::ByteRead;
using zqm::Fault;
using zqm::loadSegment;
using zqm::readBlockThrough;
using zqm::readByteThrough;
using zqm::SegmentRegister;
uint16_t codeSegment();
uint16_t dataSegment();
uint16_t stackSegment();
uint32_t stackPointer();
void setStackPointer(uint32_t esp);

inline constexpr uint32_t kPageSize = 0x1000;

// A far call (16-bit build) or a near call (32-bit build) of guest code with its argument
// words; false when nothing is there to call. `result` is what the caller finds in (E)AX.
bool callGuest(uint32_t code, std::span<const uint32_t> args, uint32_t& result);

// Win32.
using zqm::HANDLE;
using zqm::ReadProcessMemory;

// The extender kernel's exports by ordinal, as the loader binds them; null for an ordinal the
// kernel does not export.
void* kernelExport(unsigned ordinal);

// The kernel's far heap behind the 16-bit runtime's allocation: a block is reached by the
// plug-in at `host` and by the guest at the far pointer `far`.
struct FarBlock {
    uint8_t* host = nullptr;
    uint32_t far = 0;
};
FarBlock farAlloc(uint32_t size);  // null host pointer when the heap cannot hold the block
void farFree(void* host);
std::optional<uint32_t> farAddressOf(const void* host);

// DOS.
using zqm::DosFindData;
using zqm::dosFindFirst;

// The text screen's video memory and cursor.
using zqm::Video;
zqm::Video& videoMemory();

// Guest memory: the linear address of [far, far + size) through its selector when that lies
// inside a present, readable segment; reads and writes of linear addresses, which fail on
// memory that is not committed.
std::optional<uint32_t> farToLinear(uint32_t far, uint32_t size);
bool readGuest(uint32_t linear, void* dst, uint32_t size);
bool writeGuest(uint32_t linear, const void* bytes, uint32_t size);
bool isCommitted(uint32_t linear, uint32_t size);

// A far pointer: offset in the low word, selector in the high word.
inline constexpr uint32_t makeFar(uint16_t selector, uint16_t offset) {
    return (uint32_t{selector} << 16) | offset;
}
inline constexpr uint16_t farSelector(uint32_t far) {
    return static_cast<uint16_t>(far >> 16);
}
inline constexpr uint16_t farOffset(uint32_t far) {
    return static_cast<uint16_t>(far);
}

}  // namespace zquser::platform
