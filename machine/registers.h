// The register block of a software interrupt, as a protected-mode program fills it before the
// call and reads it afterwards. FLAGS carries the carry and zero flags the services report in.
#pragma once

#include <cstdint>

namespace zqm {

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

}  // namespace zqm
