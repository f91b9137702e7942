// The DPMI host: interrupt 31h with the register use of the DPMI standard. The descriptor
// functions 0000h, 0001h and 0006h-0009h are served (0006h for global selectors too); every
// other function returns with the carry flag set. Errors carry the DPMI 1.0 codes in AX.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/activity.h"
#include "machine/cpu.h"
#include "machine/descriptor.h"
#include "machine/platformlog.h"
#include "machine/registers.h"
#include "machine/services.h"

namespace zqm {

// One INT 31h as the machine saw it.
struct DpmiCall {
    RegisterBlock in;
    RegisterBlock out;
};

class DpmiHost {
  public:
    // The host hands out entries of `ldt` and keeps `processor`'s registers up to date with
    // them; every call is logged and is a platform call.
    DpmiHost(DescriptorTable& ldt, Processor& processor, PlatformLog& log, Activity& activity)
        : ldt_(ldt), processor_(processor), log_(log), activity_(activity) {}
    DpmiHost(const DpmiHost&) = delete;
    DpmiHost& operator=(const DpmiHost&) = delete;

    // INT 31h.
    void call(RegisterBlock& r);

    // A 32-bit client gets descriptors with the B bit set from function 0000h.
    void setClient32(bool client32) { client32_ = client32; }

    // The calls since the last reset, in order: the last 512 to 1024 of them.
    const std::vector<DpmiCall>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    void reset() {
        calls_.clear();
        client32_ = false;
    }

  private:
    void allocate(RegisterBlock& r);
    void free(RegisterBlock& r);
    void getBase(RegisterBlock& r);
    void setBase(RegisterBlock& r);
    void setLimit(RegisterBlock& r);
    void setRights(RegisterBlock& r);
    std::optional<unsigned> ownedEntry(uint16_t selector) const;

    DescriptorTable& ldt_;
    Processor& processor_;
    PlatformLog& log_;
    Activity& activity_;
    bool client32_ = false;
    std::vector<DpmiCall> calls_;
};

}  // namespace zqm
