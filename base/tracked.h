// Every allocation of the plug-in goes through these two operations (they are the global
// allocation and release operators). With option "-m" each call writes a line into the trace
// log.
#pragma once

#include "base/build.h"

namespace zquser {

// Never returns null: a failed allocation is an assertion.
void* trackedAlloc(AllocSize size);
// The pointer must not be null.
void trackedFree(void* pointer);

// The runtime's operators take a host size; a request wider than the build's size type can
// not be met and fails like an exhausted heap.
void* trackedAllocHost(unsigned long size);

}  // namespace zquser
