// The alias descriptor: one descriptor that the reader asks the DPMI host for, aims at a target
// segment's base and limit with read-only data rights and reads through, together with the
// record of the target's base, limit and access byte. The plug-in's dump window owns one (the
// 32-bit build attaches it to each selector it shows; the 16-bit build reads through the
// selector and never does), and so does the debugger's `find`, which reads as that window does.
#pragma once

#include <cstdint>

#include "rules/descriptor.h"
#include "rules/platform.h"

namespace zquser::rules {

// The rights an alias of a segment with access byte `access` gets: its present bit, privilege
// level and S bit, and the type of read-only data. An expand-down data segment stays
// expand-down, or the alias would show offsets below its limit, which lie outside the segment,
// as its bytes.
inline constexpr uint8_t aliasRights(uint8_t access) {
    auto rights = static_cast<uint8_t>(access & 0xF0);
    bool data = (access & 0x10) && !(access & 0x08);
    if (data) rights |= access & 0x04;
    return rights;
}

template <Platform P>
class Alias {
  public:
    using Status = NaturalInt<P::kWidth>;
    static constexpr Status kFailed = -1;

    // Records the target; holds no alias yet.
    explicit Alias(uint16_t target, P platform = P{}) : platform_(platform) { describe(target); }
    // Gives an alias that is still held back to the host.
    ~Alias() { free(); }
    Alias(const Alias&) = delete;
    Alias& operator=(const Alias&) = delete;

    const P& platformOf() const { return platform_; }

    // Records selector, base, limit and access byte of a selector.
    void describe(uint16_t target) {
        selector = target;
        auto given = givenSegmentBase(platform_, target);
        baseGiven = given.has_value();
        base = given.value_or(kRefusedBase);
        limit = segmentLimit(platform_, target);
        access = accessByte(platform_, target);
    }

    // Each returns 0, or -1 when the host set the carry flag; a field changes only on
    // success. The set operations act on the alias and are only made while one is held.
    Status allocate() {
        RegisterBlock r;
        if (!dpmi(r, platform::dpmi::kAllocateDescriptors, 0, 1, 0)) return kFailed;
        selector = r.ax;
        allocated = 1;
        return 0;
    }
    // -1 without calling anything when no alias is held.
    Status free() {
        if (!allocated) return kFailed;
        RegisterBlock r;
        if (!dpmi(r, platform::dpmi::kFreeDescriptor, selector, 0, 0)) return kFailed;
        allocated = 0;
        return 0;
    }
    Status setBase(uint32_t value) {
        RegisterBlock r;
        if (!dpmi(r, platform::dpmi::kSetSegmentBase, selector, highWord(value), lowWord(value)))
            return kFailed;
        base = value;
        return 0;
    }
    Status setLimit(uint32_t value) {
        RegisterBlock r;
        if (!dpmi(r, platform::dpmi::kSetSegmentLimit, selector, highWord(value), lowWord(value)))
            return kFailed;
        limit = value;
        return 0;
    }
    Status setRights(uint8_t value) {
        // The alias's own G, D/B and AVL bits, as the host left them (it sets G with the
        // limit), go back unchanged.
        uint8_t extended = extendedAccessByte(platform_, selector);
        RegisterBlock r;
        if (!dpmi(r, platform::dpmi::kSetAccessRights, selector,
                  static_cast<uint16_t>((extended << 8) | value), 0))
            return kFailed;
        access = value;
        return 0;
    }

    // Takes a selector: gives back the alias it held, records the selector and, unless it is
    // the plug-in's own code or data selector or the host refused its base, holds an alias
    // with its base and limit and aliasRights.
    void attach(uint16_t target) {
        free();
        describe(target);
        // The plug-in's own selectors are flat: their bytes are the debuggee's flat memory.
        if (isOwn(target)) return;
        if (!baseGiven) return;
        if (allocate() != 0) return;
        setBase(base);
        setLimit(limit);
        setRights(aliasRights(access));
    }

    // The dump window's rule for the selector it shows: the 32-bit width reads through an
    // alias attached to it, the 16-bit width through the selector itself, without an alias.
    void show(uint16_t target) {
        if constexpr (!kNarrow<P::kWidth>) attach(target);
    }

    // Whether the bytes of `target` can be read at their offsets as flat addresses of the
    // debuggee, which is the path left when no alias is held: only for the plug-in's own
    // selectors and for a recorded segment whose base the host gave as 0. Any other segment
    // would show bytes that are not its own.
    bool flatPathHolds(uint16_t target) const {
        if (isOwn(target)) return true;
        return !allocated && selector == target && baseGiven && base == 0;
    }

    // The record, in this order.
    Status allocated = 0;   // 1 while the alias is held
    uint16_t selector = 0;  // the target's, then the alias's once allocated
    uint32_t base = 0;
    uint32_t limit = 0;
    uint8_t access = 0;
    // Whether the host answered the base query of the last describe; a refused query leaves
    // no base to aim an alias at.
    bool baseGiven = false;

  private:
    bool isOwn(uint16_t target) const {
        return target == platform_.codeSegment() || target == platform_.dataSegment();
    }
    // INT 31h with AX, BX, CX, DX; true when the host cleared the carry flag.
    bool dpmi(RegisterBlock& r, uint16_t function, uint16_t bx, uint16_t cx, uint16_t dx) const {
        r.ax = function;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        platform_.int31(r);
        return !r.carry();
    }
    static uint16_t highWord(uint32_t value) { return static_cast<uint16_t>(value >> 16); }
    static uint16_t lowWord(uint32_t value) { return static_cast<uint16_t>(value); }

    [[no_unique_address]] P platform_;
};

}  // namespace zquser::rules
