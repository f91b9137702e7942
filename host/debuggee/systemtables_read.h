// What the IDT's and the TSS's readers share: the bytes of a table read once, and the way they
// write numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/debuggee/systemtables.h"

namespace zqhost {

// The least limits of the two TSS forms: 104 and 44 bytes.
inline constexpr uint32_t kTss32Least = 0x67;
inline constexpr uint32_t kTss16Least = 0x2B;

// `value` in upper-case hexadecimal, `digits` wide at least.
std::string hexText(uint32_t value, int digits);

// `size` bytes of linear memory from `base` (wrapping at 4 GiB), read once: a byte that cannot
// be read is marked so, with the rest of its page.
class LinearBytes {
  public:
    LinearBytes(const SystemView& view, uint32_t base, uint32_t size);
    // Whether all of [at, at + size) came.
    bool readable(uint32_t at, uint32_t size) const;
    uint8_t byte(uint32_t at) const { return bytes_[at]; }
    uint32_t word(uint32_t at) const;
    uint32_t dword(uint32_t at) const;

  private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> readable_;
};

}  // namespace zqhost
