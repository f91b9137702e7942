// The 16-bit build's imports from the extender's KERNEL module, by ordinal as its module
// definition names them, bound to the addresses the loader gives for those ordinals. An
// import the kernel does not export answers as a failed call would (0, null).
#pragma once

#include <cstdint>

namespace zquser::kernel {

inline constexpr unsigned kGetModuleHandle = 47;
inline constexpr unsigned kGetModuleFileName = 49;
inline constexpr unsigned kGetProcAddress = 50;
inline constexpr unsigned kGetFreeSpace = 169;

// Far pointers are selector:offset values.
uint16_t GetModuleHandle(uint32_t moduleName);
int16_t GetModuleFileName(uint16_t module, uint32_t fileName, int16_t size);
uint32_t GetProcAddress(uint16_t module, uint32_t procName);
uint32_t GetFreeSpace(uint16_t flags);

// The kernel's far heap, behind the 16-bit runtime's allocation: a block as the plug-in
// reaches it, null when the heap cannot hold it; its far pointer, 0 for a pointer that is not
// a live block.
void* FarAlloc(uint32_t size);
void FarFree(void* block);
uint32_t FarAddress(const void* block);

}  // namespace zquser::kernel
