// Reads of the debugger's data through guest pointers, as the build holds them: flat linear
// addresses in the 32-bit build, far pointers resolved through the descriptor table in the
// 16-bit build. A read the machine cannot serve yields zero (the debugger's pointers are used
// unchecked, but a bad one must not take the process down).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/build.h"

namespace zquser {

// The linear address of `size` bytes at `offset` behind p, when they can be reached.
std::optional<uint32_t> guestLinear(GuestPtr p, uint32_t offset, uint32_t size);

bool guestReadBytes(GuestPtr p, uint32_t offset, void* dst, uint32_t size);

template <typename T>
T guestRead(GuestPtr p, uint32_t offset = 0) {
    T value{};
    if (!guestReadBytes(p, offset, &value, sizeof value)) return T{};
    return value;
}

// Copies the zero-terminated text at p to the stream, without taking heap memory.
void guestPutString(GuestPtr p, std::FILE* out);

}  // namespace zquser
