// The plug-in's global allocation and release operators. The library's version script keeps
// them out of the dynamic symbol table, so they serve the plug-in's own code only and never
// replace the debugger's.
#include <cstddef>
#include <new>

#include "base/tracked.h"

void* operator new(std::size_t size) {
    return zquser::trackedAllocHost(size);
}
void* operator new[](std::size_t size) {
    return zquser::trackedAllocHost(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return zquser::trackedAllocHost(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return zquser::trackedAllocHost(size);
}
void operator delete(void* p) noexcept {
    zquser::trackedFree(p);
}
void operator delete[](void* p) noexcept {
    zquser::trackedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    zquser::trackedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    zquser::trackedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    zquser::trackedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    zquser::trackedFree(p);
}
