// Declarations of this build's exported entry points, in the shapes of zquser.h.
#pragma once

#include <cstdint>

#include "base/build.h"

// Keeps the symbol visible to the debugger's loader even when the library is compiled with hidden
// visibility by default.
#define ZQ_EXPORT __attribute__((visibility("default")))

namespace zquser {
using InitResult = NatInt;
using KeyArgument = std::conditional_t<kBuild16, uint16_t, uint32_t>;
using KeyResult = std::conditional_t<kBuild16, uint16_t, uint32_t>;
}  // namespace zquser

extern "C" {
ZQ_EXPORT zquser::InitResult USERAPIINIT(uint32_t block);
ZQ_EXPORT void USERAPIDONE();
ZQ_EXPORT void USERAPIMODULELOAD(uint32_t name, uint32_t value);
ZQ_EXPORT void USERAPIMODULEUNLOAD(uint32_t name, uint32_t value);
ZQ_EXPORT zquser::KeyResult USERAPIKEYPRESSED(zquser::KeyArgument key);
ZQ_EXPORT zquser::KeyResult USERAPIPOLLFORKEY(zquser::NatInt value);
ZQ_EXPORT void USERAPICHILDSTOP();
ZQ_EXPORT void USERAPICHILDSTART();
#ifdef ZQ_BUILD16
// Takes ordinal 1 in the 16-bit build, so the others shift by one: USERAPIINIT is 2 there and 1 in
// the 32-bit build.
ZQ_EXPORT int16_t WEP(int16_t);
#endif
}
