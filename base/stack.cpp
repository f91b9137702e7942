/*
 * Makes room by lowering the real stack pointer and restores the saved one on destruction, so
 * frames must go in reverse order of creation.
 */
#include "base/stack.h"

#include "base/platform.h"

namespace zquser {

StackFrame::StackFrame(uint16_t size) : size_(size) {
    savedEsp_ = platform::stackPointer();
    // Word-aligned, within the 16-bit stack pointer's reach.
    uint32_t top = savedEsp_ & 0xFFFF;
    if (top < size) return;
    // Clearing the low bit rounds down: top 0x1000 with size 5 gives 0x0FFB, then 0x0FFA.
    sp_ = static_cast<uint16_t>((top - size) & ~1u);
    auto linear =
        platform::farToLinear(platform::makeFar(platform::stackSegment(), sp_), size ? size : 1);
    if (!linear || !platform::isCommitted(*linear, size)) return;
    linear_ = *linear;
    platform::setStackPointer((savedEsp_ & 0xFFFF0000) | sp_);
    valid_ = true;
}

StackFrame::~StackFrame() {
    if (valid_) platform::setStackPointer(savedEsp_);
}

uint32_t StackFrame::far(uint16_t offset) const {
    return platform::makeFar(platform::stackSegment(), static_cast<uint16_t>(sp_ + offset));
}

bool StackFrame::write(uint16_t offset, const void* bytes, uint16_t size) {
    // The sum is computed as int, so two 16-bit values cannot wrap past the check.
    if (!valid_ || offset + size > size_) return false;
    return platform::writeGuest(linear_ + offset, bytes, size);
}

bool StackFrame::read(uint16_t offset, void* bytes, uint16_t size) const {
    if (!valid_ || offset + size > size_) return false;
    return platform::readGuest(linear_ + offset, bytes, size);
}

}  // namespace zquser
