// The processor as a ring-3 client meets it: its segment registers, the descriptor instructions
// LAR, LSL, VERR and VERW, loads of the data segment registers and reads through them, with the
// 386's checks and faults. A fault is handed back to the caller as a value; nothing here ends
// the process.
#pragma once

#include <cstdint>
#include <optional>

#include "api/platform.h"
#include "machine/activity.h"
#include "machine/descriptor.h"
#include "machine/memory.h"
#include "machine/platformlog.h"

namespace zqm {

// The client (the debugger and its plug-in) runs at privilege level 3.
inline constexpr unsigned kClientPrivilege = 3;

using zquser::platform::AddressSize;
using zquser::platform::BlockRead;
using zquser::platform::ByteRead;
using zquser::platform::Fault;
using zquser::platform::SegmentRegister;

// A segment register: the selector the program sees, and hidden behind it what the processor
// keeps of the descriptor the selector named at the load (nothing usable after a null load).
struct Segment {
    uint16_t selector = 0;
    bool usable = false;
    Descriptor descriptor;
    // Whose address space the segment lies in: the platform's for its own entries.
    View view = View::debuggee;
};

class Processor {
  public:
    // The descriptor tables the selectors name, the memory the reads go to, the log of the
    // instructions, and the host that watches every one of them.
    Processor(DescriptorTable& ldt, DescriptorTable& gdt, GuestMemory& memory, PlatformLog& log,
              Activity& activity)
        : ldt_(ldt), gdt_(gdt), memory_(memory), log_(log), activity_(activity) {}
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    // The code and stack segments the debugger calls the client with (their selectors are
    // all that is looked at), the stack pointer, and the data segment registers.
    Segment cs, ss, ds, es, fs, gs;
    uint32_t esp = 0;
    Segment& segment(SegmentRegister reg);

    // Each returns the zero flag; on failure the destination keeps its value.
    bool lar16(uint16_t selector, uint16_t& destination);
    bool lar32(uint16_t selector, uint32_t& destination);
    bool lsl16(uint16_t selector, uint16_t& destination);
    bool lsl32(uint16_t selector, uint32_t& destination);
    bool verr(uint16_t selector);
    bool verw(uint16_t selector);

    // MOV Sreg: the checks of a data segment register load, in the processor's order. On
    // success the register holds the selector and the descriptor's accessed bit is set.
    std::optional<Fault> loadSegment(SegmentRegister reg, uint16_t selector);
    // A one-byte read at reg:offset, with the limit check and the page check.
    std::optional<Fault> readSegmentByte(SegmentRegister reg, uint32_t offset, uint8_t& value);
    // A byte read through a selector, the way code that saves a scratch segment register (FS),
    // loads the selector into it, reads and restores it does: the register's former contents
    // come back whatever happened. With 16-bit addressing only the low word of the offset is
    // used.
    ByteRead readByteThrough(uint16_t selector, uint32_t offset, AddressSize size);
    // The same with a string instruction (REP MOVSB): see blockread.h.
    BlockRead readBlockThrough(uint16_t selector, uint32_t offset, void* dst, uint32_t size,
                               AddressSize addressSize);
    // How many of the bytes such a block read would copy, at most `size`, come from committed
    // pages that were never written: see blockread.h.
    uint32_t unwrittenThrough(uint16_t selector, uint32_t offset, uint32_t size,
                              AddressSize addressSize);
    // How many of the bytes such a block read would go over, at most `size`, lie in pages that
    // are not there: see blockread.h.
    uint32_t absentThrough(uint16_t selector, uint32_t offset, uint32_t size,
                           AddressSize addressSize);
    // Where guest memory keeps the bytes such a block read would copy: see blockread.h.
    size_t lendThrough(uint16_t selector, uint32_t offset, uint32_t size, AddressSize addressSize,
                       std::span<std::span<const uint8_t>> pieces);

    // The descriptor LAR would report on at the current privilege level (the present bit not
    // looked at), or null; neither logged nor a platform call: for the DPMI host's answers.
    const Descriptor* larVisible(uint16_t selector);
    // The descriptor a selector names, or null when the selector is null or lies beyond its
    // table.
    const Descriptor* descriptorFor(uint16_t selector) const;
    // The linear address of selector:offset when [offset, offset + size) is inside a present,
    // readable segment; nullopt otherwise.
    std::optional<uint32_t> resolveFar(uint32_t far, uint32_t size) const;

    // A DPMI host that changes or frees a descriptor brings the registers that hold it up to
    // date, as a DPMI 1.0 host does.
    void descriptorChanged(uint16_t selector);
    void descriptorFreed(uint16_t selector);
    // The current privilege level the descriptor instructions check against: the client's,
    // unless a test of the instructions asks for another.
    unsigned privilege() const { return privilege_; }
    void setPrivilege(unsigned level) { privilege_ = level & 3; }
    // Every register null, the client's privilege level.
    void reset();

  private:
    // unwrittenThrough's and absentThrough's one body: the run of `runOf` from the first linear
    // run the selector gives the offset, logged as `what`.
    using RunOf = uint32_t (GuestMemory::*)(uint32_t, uint32_t, View) const;
    uint32_t runThrough(const char* what, RunOf runOf, uint16_t selector, uint32_t offset,
                        uint32_t size, AddressSize addressSize);
    Descriptor* lookup(uint16_t selector);
    View viewOf(uint16_t selector) const;
    bool privilegeAllows(const Descriptor& d, uint16_t selector) const;
    const Descriptor* visibleTo(uint16_t selector, bool (*accepts)(const Descriptor&));
    template <typename Operand>
    bool reportOn(const char* mnemonic, uint16_t selector, Operand& destination,
                  bool (*accepts)(const Descriptor&), uint32_t (*answer)(const Descriptor&));
    void logFault(const char* prefix, const Fault& f);

    DescriptorTable& ldt_;
    DescriptorTable& gdt_;
    GuestMemory& memory_;
    PlatformLog& log_;
    Activity& activity_;
    unsigned privilege_ = kClientPrivilege;
};

// The machine's processor's instructions, for the system's platform and the tests.
bool lar16(uint16_t selector, uint16_t& destination);
bool lar32(uint16_t selector, uint32_t& destination);
bool lsl16(uint16_t selector, uint16_t& destination);
bool lsl32(uint16_t selector, uint32_t& destination);
bool verr(uint16_t selector);
bool verw(uint16_t selector);
std::optional<Fault> loadSegment(SegmentRegister reg, uint16_t selector);
std::optional<Fault> readSegmentByte(SegmentRegister reg, uint32_t offset, uint8_t& value);
ByteRead readByteThrough(uint16_t selector, uint32_t offset, AddressSize size);

}  // namespace zqm
