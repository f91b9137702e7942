#include "machine/win32.h"

#include "machine/machine.h"

namespace zqm {

BOOL ReadProcessMemory(HANDLE process, uint32_t address, void* buffer, uint32_t size,
                       uint32_t* bytesRead) {
    auto& m = machine();
    m.notePlatformCall();
    uint32_t done = 0;
    if (process != 0 && process == m.win32().debuggee()) {
        auto* out = static_cast<uint8_t*>(buffer);
        while (done < size) {
            uint64_t at = uint64_t{address} + done;
            if (at >= kPlatformBase) break;
            if (!m.memory().read(static_cast<uint32_t>(at), out + done, 1)) break;
            ++done;
        }
    }
    if (bytesRead) *bytesRead = done;
    BOOL ok = done == size ? 1 : 0;
    m.log().line("ReadProcessMemory(%08X, %08X, %u) -> %d read %u", process, address, size, ok,
                 done);
    return ok;
}

}  // namespace zqm
