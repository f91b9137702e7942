#include "machine/win32.h"

#include <algorithm>

namespace zqm {

BOOL Win32Process::readProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                                     uint32_t* bytesRead) {
    activity_.platformCall();
    uint32_t done = 0;
    if (process != 0 && process == debuggee_ && address < kPlatformBase) {
        // Runs of committed pages, up to the first byte that is not committed or that lies in
        // the platform's own area.
        uint32_t reachable =
            static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t{kPlatformBase} - address));
        done = memory_.readSome(address, buffer, reachable);
    }
    if (bytesRead) *bytesRead = done;
    BOOL ok = done == size ? 1 : 0;
    if (log_.active())
        log_.line("ReadProcessMemory(%08X, %08X, %u) -> %d read %u", process, address, size, ok,
                  done);
    return ok;
}

}  // namespace zqm
