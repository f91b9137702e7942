/*
 * Allocates and frees through the kernel's far heap in the 16-bit build and malloc in the other,
 * logging when ShowMALLOC is set and a log is open. Allocation logs before it asserts, so a failed
 * request still leaves its line. Release makes the address text first, frees, then logs, so the
 * free figure is taken after the block is gone.
 */
#include "base/tracked.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/assertion.h"
#include "base/imports.h"
#include "base/options.h"
#include "base/tracelog.h"

namespace zquser {

namespace {

constexpr const char* kModule = "uisel";

// The free memory figure of the 16-bit lines: the kernel's GetFreeSpace with flag 0x1000.
unsigned long freeSpace() {
    return kernel::GetFreeSpace(0x1000);
}

// A flat pointer as the runtime's %p prints it.
void formatFlat(char (&out)[24], uintptr_t address) {
    if (address == 0) {
        std::snprintf(out, sizeof out, "(nil)");
    } else {
        std::snprintf(out, sizeof out, "0x%lx", static_cast<unsigned long>(address));
    }
}

// Text is built in local arrays because logging runs inside the global allocation operator;
// allocating here could re-enter it.
void logAllocation(unsigned long size, void* block) {
    if (!ShowMALLOC || !logFile) return;
    if constexpr (kBuild16) {
        char far[10];
        // A failed allocation is logged as 0000:0000 without asking for its address.
        formatFar(far, block ? kernel::FarAddress(block) : 0);
        logPrintf("Malloc: size:%04lX  ptr:%s  free:%08lX\r\n", size, far, freeSpace());
    } else {
        char text[24];
        formatFlat(text, reinterpret_cast<uintptr_t>(block));
        logPrintf("Malloc: size:%04lX  ptr:%s\r\n", size, text);
    }
    logFlush();
}

// The released block is named by the text of its address, made while it was still live.
void logRelease(const char* pointerText) {
    if (!ShowMALLOC || !logFile) return;
    if constexpr (kBuild16) {
        logPrintf("Free:              ptr:%s  free:%08lX\r\n", pointerText, freeSpace());
    } else {
        logPrintf("Free:              ptr:%s\r\n", pointerText);
    }
    logFlush();
}

void* heapAllocate(unsigned long size) {
    if constexpr (kBuild16) {
        if (size > 0xFFFF) return nullptr;
        return kernel::FarAlloc(static_cast<uint32_t>(size));
    } else {
        if (size > 0xFFFFFFFFUL) return nullptr;
        // malloc(0) may return null, which the caller's assertion would take for a failure.
        return std::malloc(size ? size : 1);
    }
}

}  // namespace

void* trackedAllocHost(unsigned long size) {
    void* p = heapAllocate(size);
    logAllocation(size, p);
    ZQ_ASSERT(p, "p", kModule, 286);
    return p;
}

void* trackedAlloc(AllocSize size) {
    return trackedAllocHost(size);
}

void trackedFree(void* p) {
    ZQ_ASSERT(p, "p", kModule, 291);
    // Declared outside the branches because it must outlive the block; both address forms fit.
    char text[24];
    if constexpr (kBuild16) {
        char far[10];
        formatFar(far, kernel::FarAddress(p));
        std::snprintf(text, sizeof text, "%s", far);
        kernel::FarFree(p);
    } else {
        formatFlat(text, reinterpret_cast<uintptr_t>(p));
        std::free(p);
    }
    logRelease(text);
}

}  // namespace zquser
