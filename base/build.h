// What differs between the two builds, chosen at compile time. ZQ_BUILD16 is set by the build
// for the 16-bit plug-in.
#pragma once

#include <cstdint>
#include <type_traits>

#include "api/platform.h"
#include "api/zquser.h"

namespace zquser {

// The build's width, the template argument the plug-in gives the shared rules (rules/); every
// test of the build asks kBuild16, which is that width and nothing else.
#ifdef ZQ_BUILD16
inline constexpr platform::BuildWidth kBuildWidth = platform::BuildWidth::bits16;
#else
inline constexpr platform::BuildWidth kBuildWidth = platform::BuildWidth::bits32;
#endif
inline constexpr bool kBuild16 = kBuildWidth == platform::BuildWidth::bits16;

// The build's natural int and unsigned, and the width of allocation sizes.
using NatInt = std::conditional_t<kBuild16, int16_t, int32_t>;
using NatUnsigned = std::conditional_t<kBuild16, uint16_t, uint32_t>;
using AllocSize = NatUnsigned;
using ZQUserInfoBlock = std::conditional_t<kBuild16, ZQUserInfoBlock16, ZQUserInfoBlock32>;

// A guest data pointer as the build holds it (flat, or far selector:offset).
using GuestPtr = uint32_t;

}  // namespace zquser
