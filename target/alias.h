// The 32-bit build's private alias: one descriptor that the plug-in asks the DPMI host for,
// aims at a target segment's base and limit with read-only data rights, and reads through,
// together with the record of the target's base, limit and access byte. The dump window owns
// one; the 16-bit build creates it too but never attaches it, so it never holds an alias.
#pragma once

#include <cstdint>

#include "base/build.h"

namespace zquser {

class AliasDescriptor {
  public:
    // Records the target; holds no alias yet.
    explicit AliasDescriptor(uint16_t target);
    // Gives an alias that is still held back to the host.
    ~AliasDescriptor();
    AliasDescriptor(const AliasDescriptor&) = delete;
    AliasDescriptor& operator=(const AliasDescriptor&) = delete;

    // Records selector, base, limit and access byte of a selector.
    void describe(uint16_t selector);

    // Each returns 0, or -1 when the host set the carry flag; a field changes only on
    // success. The set operations act on the alias and are only made while one is held.
    NatInt allocate();
    NatInt free();  // -1 without calling anything when no alias is held
    NatInt setBase(uint32_t value);
    NatInt setLimit(uint32_t value);
    NatInt setRights(uint8_t value);

    // Takes a selector: gives back the alias it held, records the selector and, unless it is
    // the plug-in's own code or data selector or the host refused its base, holds an alias
    // with its base and limit and read-only data rights (expand-down kept for data).
    void attach(uint16_t selector);

    // Whether the bytes of `target` can be read at their offsets as flat addresses of the
    // debuggee, which is the path left when no alias is held: only for the plug-in's own
    // selectors and for a recorded segment whose base the host gave as 0. Any other segment
    // would show bytes that are not its own.
    bool flatPathHolds(uint16_t target) const;

    // The record, in this order.
    NatInt allocated = 0;   // 1 while the alias is held
    uint16_t selector = 0;  // the target's, then the alias's once allocated
    uint32_t base = 0;
    uint32_t limit = 0;
    uint8_t access = 0;
    // Whether the host answered the base query of the last describe; a refused query leaves
    // no base to aim an alias at.
    bool baseGiven = false;
};

}  // namespace zquser
