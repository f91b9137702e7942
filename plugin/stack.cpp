/*
 * Borrows room on the machine's current stack by lowering ESP while the object lives; writes and
 * reads are checked against that room, and the destructor puts ESP back, so nested frames must end
 * in reverse order.
 */
#include "plugin/stack.h"

#include "machine/machine.h"

namespace zquser {

StackFrame::StackFrame(uint16_t size) : size_(size) {
    auto& cpu = zqm::machine().cpu();
    savedEsp_ = cpu.esp;
    // Word-aligned, within the 16-bit stack pointer's reach.
    uint32_t top = savedEsp_ & 0xFFFF;
    if (top < size) return;
    // Rounds down to an even offset: top 0x1000 less 5 bytes gives 0x0FFB, then 0x0FFA.
    sp_ = static_cast<uint16_t>((top - size) & ~1u);
    auto linear = zqm::machine().resolveFar(zqm::makeFar(cpu.ss, sp_), size ? size : 1);
    if (!linear || !zqm::machine().memory().isCommittedRange(*linear, size)) return;
    linear_ = *linear;
    cpu.esp = (savedEsp_ & 0xFFFF0000) | sp_;
    valid_ = true;
}

StackFrame::~StackFrame() {
    if (valid_) zqm::machine().cpu().esp = savedEsp_;
}

uint32_t StackFrame::far(uint16_t offset) const {
    return zqm::makeFar(zqm::machine().cpu().ss, static_cast<uint16_t>(sp_ + offset));
}

bool StackFrame::write(uint16_t offset, const void* bytes, uint16_t size) {
    // The sum is computed as int, so two 16-bit values cannot wrap past the check.
    if (!valid_ || offset + size > size_) return false;
    return zqm::machine().memory().write(linear_ + offset, bytes, size);
}

bool StackFrame::read(uint16_t offset, void* bytes, uint16_t size) const {
    if (!valid_ || offset + size > size_) return false;
    return zqm::machine().memory().read(linear_ + offset, bytes, size);
}

}  // namespace zquser
