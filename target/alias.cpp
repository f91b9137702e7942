#include "target/alias.h"

#include "base/platform.h"
#include "target/descriptor.h"

namespace zquser {
namespace {

constexpr NatInt kFailed = -1;

// INT 31h with AX, BX, CX, DX; true when the host cleared the carry flag.
bool dpmi(platform::RegisterBlock& r, uint16_t function, uint16_t bx, uint16_t cx, uint16_t dx) {
    r.ax = function;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    platform::int31(r);
    return !r.carry();
}

uint16_t highWord(uint32_t value) {
    return static_cast<uint16_t>(value >> 16);
}
uint16_t lowWord(uint32_t value) {
    return static_cast<uint16_t>(value);
}

}  // namespace

AliasDescriptor::AliasDescriptor(uint16_t target) {
    describe(target);
}

AliasDescriptor::~AliasDescriptor() {
    free();
}

void AliasDescriptor::describe(uint16_t target) {
    selector = target;
    auto given = givenSegmentBase(target);
    baseGiven = given.has_value();
    base = given.value_or(kRefusedBase);
    limit = segmentLimit(target);
    access = accessByte(target);
}

NatInt AliasDescriptor::allocate() {
    platform::RegisterBlock r;
    if (!dpmi(r, platform::dpmi::kAllocateDescriptors, 0, 1, 0)) return kFailed;
    selector = r.ax;
    allocated = 1;
    return 0;
}

NatInt AliasDescriptor::free() {
    if (!allocated) return kFailed;
    platform::RegisterBlock r;
    if (!dpmi(r, platform::dpmi::kFreeDescriptor, selector, 0, 0)) return kFailed;
    allocated = 0;
    return 0;
}

NatInt AliasDescriptor::setBase(uint32_t value) {
    platform::RegisterBlock r;
    if (!dpmi(r, platform::dpmi::kSetSegmentBase, selector, highWord(value), lowWord(value)))
        return kFailed;
    base = value;
    return 0;
}

NatInt AliasDescriptor::setLimit(uint32_t value) {
    platform::RegisterBlock r;
    if (!dpmi(r, platform::dpmi::kSetSegmentLimit, selector, highWord(value), lowWord(value)))
        return kFailed;
    limit = value;
    return 0;
}

NatInt AliasDescriptor::setRights(uint8_t value) {
    // The alias's own G, D/B and AVL bits, as the host left them (it sets G with the limit),
    // go back unchanged.
    uint8_t extended = extendedAccessByte(selector);
    platform::RegisterBlock r;
    if (!dpmi(r, platform::dpmi::kSetAccessRights, selector,
              static_cast<uint16_t>((extended << 8) | value), 0))
        return kFailed;
    access = value;
    return 0;
}

void AliasDescriptor::attach(uint16_t target) {
    free();
    describe(target);
    // The plug-in's own selectors are flat: their bytes are the debuggee's flat memory.
    if (target == platform::codeSegment() || target == platform::dataSegment()) return;
    if (!baseGiven) return;
    if (allocate() != 0) return;
    setBase(base);
    setLimit(limit);
    // Present bit, privilege level and S bit stay; the type becomes read-only data. An
    // expand-down data segment stays expand-down, or the alias would show offsets below its
    // limit, which lie outside the segment, as its bytes.
    uint8_t rights = access & 0xF0;
    bool data = (access & 0x10) && !(access & 0x08);
    if (data) rights |= access & 0x04;
    setRights(rights);
}

bool AliasDescriptor::flatPathHolds(uint16_t target) const {
    if (target == platform::codeSegment() || target == platform::dataSegment()) return true;
    return !allocated && selector == target && baseGiven && base == 0;
}

}  // namespace zquser
