// The DPMI host: interrupt 31h with the register use of the DPMI standard. The descriptor
// functions 0000h, 0001h and 0006h-0009h are served; every other function returns with the
// carry flag set. Errors carry the DPMI 1.0 codes in AX.
#pragma once

#include <cstdint>
#include <vector>

namespace zqm {

struct DpmiRegisters {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    bool carry = false;

    uint16_t ax() const { return static_cast<uint16_t>(eax); }
    uint16_t bx() const { return static_cast<uint16_t>(ebx); }
    uint16_t cx() const { return static_cast<uint16_t>(ecx); }
    uint16_t dx() const { return static_cast<uint16_t>(edx); }
    uint8_t cl() const { return static_cast<uint8_t>(ecx); }
    uint8_t ch() const { return static_cast<uint8_t>(ecx >> 8); }
    // The 16-bit registers: the upper halves stay as they were.
    void setAx(uint16_t v) { eax = (eax & 0xFFFF0000) | v; }
    void setCx(uint16_t v) { ecx = (ecx & 0xFFFF0000) | v; }
    void setDx(uint16_t v) { edx = (edx & 0xFFFF0000) | v; }
};

namespace dpmi {
inline constexpr uint16_t kUnsupportedFunction = 0x8001;
inline constexpr uint16_t kDescriptorUnavailable = 0x8011;
inline constexpr uint16_t kInvalidValue = 0x8021;
inline constexpr uint16_t kInvalidSelector = 0x8022;
}  // namespace dpmi

// One INT 31h as the machine saw it.
struct DpmiCall {
    DpmiRegisters in;
    DpmiRegisters out;
};

class DpmiHost {
  public:
    void call(DpmiRegisters& r);

    // A 32-bit client gets descriptors with the B bit set from function 0000h.
    void setClient32(bool client32) { client32_ = client32; }

    // Every call since the last reset, in order.
    const std::vector<DpmiCall>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    void reset() {
        calls_.clear();
        client32_ = false;
    }

  private:
    void allocate(DpmiRegisters& r);
    void free(DpmiRegisters& r);
    void getBase(DpmiRegisters& r);
    void setBase(DpmiRegisters& r);
    void setLimit(DpmiRegisters& r);
    void setRights(DpmiRegisters& r);

    bool client32_ = false;
    std::vector<DpmiCall> calls_;
};

// INT 31h.
void int31(DpmiRegisters& r);

}  // namespace zqm
