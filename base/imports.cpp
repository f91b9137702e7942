/*
 * Looks up a kernel export by ordinal on each call and calls it through a typed pointer, while the
 * far heap functions go straight to the platform layer.
 */
#include "base/imports.h"

#include "base/platform.h"

namespace zquser::kernel {
namespace {

template <typename Fn>
Fn bound(unsigned ordinal) {
    // The cast is unchecked, so Fn must match the export's real signature; a null address stays
    // null for the callers to test.
    return reinterpret_cast<Fn>(platform::kernelExport(ordinal));
}

}  // namespace

uint16_t GetModuleHandle(uint32_t moduleName) {
    auto fn = bound<uint16_t (*)(uint32_t)>(kGetModuleHandle);
    return fn ? fn(moduleName) : 0;
}

int16_t GetModuleFileName(uint16_t module, uint32_t fileName, int16_t size) {
    auto fn = bound<int16_t (*)(uint16_t, uint32_t, int16_t)>(kGetModuleFileName);
    return fn ? fn(module, fileName, size) : 0;
}

uint32_t GetProcAddress(uint16_t module, uint32_t procName) {
    auto fn = bound<uint32_t (*)(uint16_t, uint32_t)>(kGetProcAddress);
    return fn ? fn(module, procName) : 0;
}

uint32_t GetFreeSpace(uint16_t flags) {
    auto fn = bound<uint32_t (*)(uint16_t)>(kGetFreeSpace);
    return fn ? fn(flags) : 0;
}

void* FarAlloc(uint32_t size) {
    // Only the host pointer is kept; FarAddress finds the far pointer again from it.
    return platform::farAlloc(size).host;
}

void FarFree(void* block) {
    platform::farFree(block);
}

uint32_t FarAddress(const void* block) {
    return platform::farAddressOf(block).value_or(0);
}

}  // namespace zquser::kernel
