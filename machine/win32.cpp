#include "machine/win32.h"

#include <algorithm>

namespace zqm {

BOOL Win32Process::readProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                                     uint32_t* bytesRead) {
    activity_.platformCall();
    uint32_t done = 0;
    if (process != 0 && process == debuggee_) {
        // Runs of the debuggee's pages, up to the first byte that is not committed: the
        // platform's own pages are not the debuggee's.
        done = memory_.readSome(address, buffer, size, View::debuggee);
    }
    if (bytesRead) *bytesRead = done;
    BOOL ok = done == size ? 1 : 0;
    if (log_.active())
        log_.line("ReadProcessMemory(%08X, %08X, %u) -> %d read %u", process, address, size, ok,
                  done);
    return ok;
}

}  // namespace zqm
