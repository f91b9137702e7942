// The part of Win32 the 32-bit plug-in uses: reading the debuggee's memory by its process
// handle. The debuggee's address space is guest memory in the debuggee's view (memory.h's View):
// the debugger's data from the platform's base up lives in another process as far as the
// debuggee is concerned, and the debuggee's own pages there are what it reads.
#pragma once

#include <cstdint>

#include "api/platform.h"
#include "machine/activity.h"
#include "machine/memory.h"
#include "machine/platformlog.h"

namespace zqm {

using zquser::platform::BOOL;
using zquser::platform::HANDLE;

// ReadProcessMemory: copies bytes from `address` on, stopping at the first one that is not
// committed, and reports how many it copied in *bytesRead (when given). Succeeds only when it
// copied them all; any handle but the debuggee's copies nothing.
class Win32Process {
  public:
    // The debuggee's memory is `memory` in the debuggee's view.
    Win32Process(GuestMemory& memory, PlatformLog& log, Activity& activity)
        : memory_(memory), log_(log), activity_(activity) {}
    Win32Process(const Win32Process&) = delete;
    Win32Process& operator=(const Win32Process&) = delete;

    BOOL readProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                           uint32_t* bytesRead);

    // The handle the debugger holds for its debuggee; 0 for none.
    void setDebuggee(HANDLE process) { debuggee_ = process; }
    HANDLE debuggee() const { return debuggee_; }
    void reset() { debuggee_ = 0; }

  private:
    GuestMemory& memory_;
    PlatformLog& log_;
    Activity& activity_;
    HANDLE debuggee_ = 0;
};

// The machine's process's.
BOOL ReadProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                       uint32_t* bytesRead);

}  // namespace zqm
