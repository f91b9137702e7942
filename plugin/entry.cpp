// The exported entry points the debugger calls, one at a time, on its own thread.
#include <cstdio>
#include <cstdlib>

#include "base/guest.h"
#include "base/options.h"
#include "base/platform.h"
#include "base/tracelog.h"
#include "plugin/exports.h"
#include "selector/uisel.h"

namespace zquser {
namespace {

constexpr uint32_t kNoProcess = 0;

// Module name texts: the 16-bit build names a missing load name "<Unknown>"; everything else
// writes a null name the way the runtime's formatter does.
void logModule(const char* format, GuestPtr name, uint32_t value, const char* nullName) {
    // Leaves before anything is written, so that guestPutString below gets an open stream.
    if (!logFile) return;
    logPrintf(format, static_cast<unsigned long>(value));
    // Address 0 counts as no name, so it is not read as guest memory.
    if (name == 0) {
        logPrintf("%s", nullName);
    } else {
        guestPutString(name, logFile);
    }
    logFlush();
}

// A pointer field of the information block, read through the kept block pointer.
uint32_t pointerField(size_t offset) {
    // The 32-bit value fetched is itself a guest address, so callers need a second guestRead to
    // reach the data it points to.
    return guestRead<uint32_t>(infoBlock, static_cast<uint32_t>(offset));
}

void logChildStop() {
    uint8_t reason = guestRead<uint8_t>(pointerField(offsetof(ZQUserInfoBlock, pProgState)));
    logPrintf("\nUserAPIChildStop: Mode: %s", stopReasonName(StopReason{reason}));
    // The builds have different block layouts: the 16-bit one reaches CS and EIP through pCPU, the
    // 32-bit one has a screen selector and a thread id.
    if constexpr (kBuild16) {
        GuestPtr cpu = pointerField(offsetof(ZQUserInfoBlock16, pCPU));
        logPrintf("\r\n%04X:%08X ", unsigned{guestRead<uint16_t>(cpu, kCpuCsOffset)},
                  guestRead<uint32_t>(cpu, kCpuEipOffset));
    } else {
        uint16_t screen =
            guestRead<uint16_t>(pointerField(offsetof(ZQUserInfoBlock32, pScreenSel)));
        uint32_t thread =
            guestRead<uint32_t>(pointerField(offsetof(ZQUserInfoBlock32, pCurrentThreadID)));
        logPrintf(" Sel:%04X, TID:%04X ", unsigned{screen}, thread);
    }
    logFlush();
}

uint32_t currentTargetProcess() {
    if constexpr (kBuild16) {
        return kNoProcess;
    } else {
        return guestRead<uint32_t>(pointerField(offsetof(ZQUserInfoBlock32, pUserProcessID)));
    }
}

uint16_t keyPressed(uint16_t key) {
    logPrintf("\nUserAPIKeyPressed:   %04X", unsigned{key});
    if (key == kHotKey) logPrintf(" (Invoke)");
    logFlush();
    // Any other key goes back unchanged; the hot key opens the popup, which runs until the user
    // closes it, and comes back as 0.
    if (key != kHotKey) return key;
    runSelectorPopup(currentTargetProcess());
    return 0;
}

}  // namespace
}  // namespace zquser

using namespace zquser;

extern "C" {

ZQ_EXPORT InitResult USERAPIINIT(uint32_t block) {
    // The caller's stack segment is the debugger's data segment; take it before anything else.
    if constexpr (kBuild16) debuggerDataSegment = platform::stackSegment();
    readOptions(std::getenv("ZQUSEROPT"));
    const char* path = logPathFromEnvironment();
    // A repeated init closes the earlier log before the path is opened again, because mode "wt"
    // truncates the file. If opening fails, logFile is null and the plug-in runs on without a log.
    if (logFile) std::fclose(logFile);
    logFile = (path && *path) ? std::fopen(path, "wt") : nullptr;
    // Kept even without a log, because the 32-bit hot key path reads the process id through it.
    infoBlock = block;
    if (logFile) {
        logPrintf("\nUserAPIInit:  ShowPOLL = %d", ShowPOLL);
        logInfoBlock();
        logFlush();
    }
    return 0;
}

ZQ_EXPORT void USERAPIDONE() {
    if (!logFile) return;
    logPrintf("\nUserAPIDone:");
    std::fflush(logFile);
    std::fclose(logFile);
    // With the pointer cleared, a second call returns at the top and the 16-bit WEP does not close
    // the stream again.
    logFile = nullptr;
}

ZQ_EXPORT void USERAPIMODULELOAD(uint32_t name, uint32_t value) {
    if constexpr (kBuild16) {
        logModule("\nUserAPIModuleLoad:   (%08lX) ", name, value, "<Unknown>");
    } else {
        logModule("\nUserAPIModuleLoad:   (%08lX) ", name, value, "(null)");
    }
}

ZQ_EXPORT void USERAPIMODULEUNLOAD(uint32_t name, uint32_t value) {
    logModule("\nUserAPIModuleUnload: (%08lX) ", name, value, "(null)");
}

ZQ_EXPORT KeyResult USERAPIKEYPRESSED(KeyArgument key) {
    // The 32-bit build drops the upper half here: 0x0001AABB is handled as 0xAABB.
    return keyPressed(static_cast<uint16_t>(key));
}

ZQ_EXPORT KeyResult USERAPIPOLLFORKEY(NatInt value) {
    if (ShowPOLL && logFile) {
        if constexpr (kBuild16) {
            logPrintf("\nUserAPIPollForKey:   %04X", unsigned{static_cast<uint16_t>(value)});
        } else {
            logPrintf("\nUserAPIPollForKey:   %08X", static_cast<uint32_t>(value));
        }
        logFlush();
    }
    // The answer is the same whatever value came in, logged or not.
    return 0xFFFF;
}

ZQ_EXPORT void USERAPICHILDSTOP() {
    // Tested here because logChildStop reads the information block before it writes.
    if (logFile) logChildStop();
}

ZQ_EXPORT void USERAPICHILDSTART() {
    if (!logFile) return;
    logPrintf("\nUserAPIChildStart:");
    logFlush();
}

}  // extern "C"
