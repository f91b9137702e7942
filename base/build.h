// What differs between the two builds, chosen at compile time. ZQ_BUILD16 is set by the build
// for the 16-bit plug-in.
#pragma once

#include <cstdint>
#include <type_traits>

#include "api/zquser.h"

namespace zquser {

#ifdef ZQ_BUILD16
inline constexpr bool kBuild16 = true;
#else
inline constexpr bool kBuild16 = false;
#endif

// The build's natural int and unsigned, and the width of allocation sizes.
using NatInt = std::conditional_t<kBuild16, int16_t, int32_t>;
using NatUnsigned = std::conditional_t<kBuild16, uint16_t, uint32_t>;
using AllocSize = NatUnsigned;
using ZQUserInfoBlock = std::conditional_t<kBuild16, ZQUserInfoBlock16, ZQUserInfoBlock32>;

// A guest data pointer as the build holds it (flat, or far selector:offset).
using GuestPtr = uint32_t;

}  // namespace zquser
