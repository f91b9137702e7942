// What a selector's descriptor answers, asked of the processor (LAR, LSL, VERR) and the DPMI
// host (INT 31h function 0006h) in the form of the platform's width. Nothing is cached: every
// call asks again. Failures come back as marker values, or as nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "rules/platform.h"

namespace zquser::rules {

inline constexpr uint32_t kRefusedBase = 0xFFFFFFFF;

// VERR.
template <Platform P>
bool isSelectorReadable(const P& p, uint16_t selector) {
    return p.verr(selector);
}

// Bits 8-15 of LAR in the width's form (16-bit LAR for the 16-bit width); nothing when refused.
template <Platform P>
std::optional<uint8_t> givenAccessByte(const P& p, uint16_t selector) {
    if constexpr (kNarrow<P::kWidth>) {
        uint16_t rights = 0;
        if (!p.lar16(selector, rights)) return std::nullopt;
        return static_cast<uint8_t>(rights >> 8);
    } else {
        uint32_t rights = 0;
        if (!p.lar32(selector, rights)) return std::nullopt;
        return static_cast<uint8_t>(rights >> 8);
    }
}

// The same, 0 when refused.
template <Platform P>
uint8_t accessByte(const P& p, uint16_t selector) {
    return givenAccessByte(p, selector).value_or(0);
}

// Bits 16-23 of the 32-bit LAR (G, D/B, AVL, limit 19:16); 0 when refused.
template <Platform P>
uint8_t extendedAccessByte(const P& p, uint16_t selector) {
    uint32_t rights = 0;
    if (!p.lar32(selector, rights)) return 0;
    return static_cast<uint8_t>(rights >> 16);
}

// DPMI 0006h; nothing when the host refuses the selector (a base of FFFFFFFF is a base).
template <Platform P>
std::optional<uint32_t> givenSegmentBase(const P& p, uint16_t selector) {
    RegisterBlock r;
    r.ax = platform::dpmi::kGetSegmentBase;
    r.bx = selector;
    p.int31(r);
    if (r.carry()) return std::nullopt;
    return (uint32_t{r.cx} << 16) | r.dx;
}

// The same call; kRefusedBase when the host refuses the selector.
template <Platform P>
uint32_t segmentBase(const P& p, uint16_t selector) {
    return givenSegmentBase(p, selector).value_or(kRefusedBase);
}

// LSL in the width's form as a byte limit, for a selector that VERR passes; nothing when VERR
// refuses it (then no byte behind it is readable). The 16-bit LSL never gives more than 0xFFFF.
template <Platform P>
std::optional<uint32_t> readableLimit(const P& p, uint16_t selector) {
    if (!p.verr(selector)) return std::nullopt;
    if constexpr (kNarrow<P::kWidth>) {
        uint16_t limit = 0;
        if (!p.lsl16(selector, limit)) return 0;
        return limit;
    } else {
        uint32_t limit = 0;
        if (!p.lsl32(selector, limit)) return 0;
        return limit;
    }
}

// The same, 0 for a selector that is not readable.
template <Platform P>
uint32_t segmentLimit(const P& p, uint16_t selector) {
    return readableLimit(p, selector).value_or(0);
}

// Whether one byte of the debuggee at a flat address can be read.
template <Platform P>
bool probeByte(const P& p, uint32_t address) {
    uint8_t byte = 0;
    return p.readProcessMemory(address, &byte, 1) == 1;
}

}  // namespace zquser::rules
