// The processor as a ring-3 client meets it: the descriptor instructions LAR, LSL, VERR and VERW,
// loads of the data segment registers and one-byte reads through them, with the 386's checks
// and faults. A fault is handed back to the caller as a value; nothing here ends the process.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

#include "api/platform.h"
#include "machine/descriptor.h"

namespace zqm {

// The client (the debugger and its plug-in) runs at privilege level 3.
inline constexpr unsigned kClientPrivilege = 3;

using zquser::platform::AddressSize;
using zquser::platform::ByteRead;
using zquser::platform::Fault;
using zquser::platform::SegmentRegister;

// What the processor keeps of a loaded segment register: the descriptor as it was read at the
// load, or nothing usable after a null load.
struct SegmentCache {
    bool usable = false;
    Descriptor descriptor;
};

class Processor {
  public:
    SegmentCache& cache(SegmentRegister reg) { return caches_[static_cast<unsigned>(reg)]; }
    // A DPMI host that changes or frees a descriptor brings the registers that hold it up to
    // date, as a DPMI 1.0 host does.
    void descriptorChanged(uint16_t selector);
    void descriptorFreed(uint16_t selector);
    // The current privilege level the descriptor instructions check against: the client's,
    // unless a test of the instructions asks for another.
    unsigned privilege() const { return privilege_; }
    void setPrivilege(unsigned level) { privilege_ = level & 3; }
    void reset() {
        caches_ = {};
        privilege_ = kClientPrivilege;
    }

  private:
    std::array<SegmentCache, 4> caches_{};
    unsigned privilege_ = kClientPrivilege;
};

// Each returns the zero flag; on failure the destination keeps its value.
bool lar16(uint16_t selector, uint16_t& destination);
bool lar32(uint16_t selector, uint32_t& destination);
bool lsl16(uint16_t selector, uint16_t& destination);
bool lsl32(uint16_t selector, uint32_t& destination);
bool verr(uint16_t selector);
bool verw(uint16_t selector);

// MOV Sreg: the checks of a data segment register load, in the processor's order. On success
// the register holds the selector and the descriptor's accessed bit is set.
std::optional<Fault> loadSegment(SegmentRegister reg, uint16_t selector);
// A one-byte read at reg:offset, with the limit check and the page check.
std::optional<Fault> readSegmentByte(SegmentRegister reg, uint32_t offset, uint8_t& value);

// A byte read through a selector, the way code that saves a scratch segment register, loads
// the selector into it, reads and restores it does: the register's former contents come back
// whatever happened. With 16-bit addressing only the low word of the offset is used.
ByteRead readByteThrough(uint16_t selector, uint32_t offset, AddressSize size);

}  // namespace zqm
