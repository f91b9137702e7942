// The part of Win32 the 32-bit plug-in uses: reading the debuggee's memory by its process
// handle. The debuggee's address space is the guest memory below the platform's own area; the
// debugger's data up there lives in another process as far as the debuggee is concerned.
#pragma once

#include <cstdint>

#include "api/platform.h"

namespace zqm {

using zquser::platform::BOOL;
using zquser::platform::HANDLE;

class Win32Process {
  public:
    // The handle the debugger holds for its debuggee; 0 for none.
    void setDebuggee(HANDLE process) { debuggee_ = process; }
    HANDLE debuggee() const { return debuggee_; }
    void reset() { debuggee_ = 0; }

  private:
    HANDLE debuggee_ = 0;
};

// ReadProcessMemory: copies bytes from `address` on, stopping at the first one that is not
// committed, and reports how many it copied in *bytesRead (when given). Succeeds only when it
// copied them all; any handle but the debuggee's copies nothing.
BOOL ReadProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                       uint32_t* bytesRead);

}  // namespace zqm
