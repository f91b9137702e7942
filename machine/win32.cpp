#include "machine/win32.h"

#include <algorithm>

#include "machine/machine.h"

namespace zqm {

BOOL ReadProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                       uint32_t* bytesRead) {
    auto& m = machine();
    m.notePlatformCall();
    uint32_t done = 0;
    if (process != 0 && process == m.win32().debuggee() && address < kPlatformBase) {
        // Runs of committed pages, up to the first byte that is not committed or that lies in
        // the platform's own area.
        uint32_t reachable =
            static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t{kPlatformBase} - address));
        done = m.memory().readSome(address, buffer, reachable);
    }
    if (bytesRead) *bytesRead = done;
    BOOL ok = done == size ? 1 : 0;
    if (m.log().active())
        m.log().line("ReadProcessMemory(%08X, %08X, %u) -> %d read %u", process, address, size, ok,
                     done);
    return ok;
}

}  // namespace zqm
