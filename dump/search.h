// The byte search's scan, the shared scanner (rules/scanner.h) in the build's width over the
// segment as the dump window reads it: see there for its answer, its count of turns and the
// looks it asks its progress for every 500th turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/build.h"
#include "rules/scanner.h"
#include "target/alias.h"
#include "target/descriptor.h"
#include "target/pluginplatform.h"

namespace zquser {

using rules::kSearchLookInterval;
// The most one read of the scan asks for.
inline constexpr uint32_t kSearchBlockSize = rules::kSearchBlockSize<kBuildWidth>;

using rules::ScanResult;
using rules::SearchProgress;
using rules::SearchSource;

// The segment behind a selector as the dump window reads it: through its alias (32-bit
// build), the debuggee's flat memory (32-bit build, no alias) or the selector itself (16-bit
// build). Nothing is readable behind a selector that VERR refuses.
using SegmentSource = rules::SegmentSource<PluginPlatform>;

// Looks for the n pattern bytes (0 < n <= 16) at every candidate offset from `start` up to
// `limit`, to the first match. `blockSize` (1 to kSearchBlockSize) is the most each read asks
// for.
ScanResult scanSegment(const uint8_t* pattern, int n, uint32_t start, uint32_t limit,
                       SearchSource& source, SearchProgress& progress,
                       uint32_t blockSize = kSearchBlockSize);

// How the scan compares a block: 32 positions at a time with AVX2 or with SSE2, or one by
// one. The scan picks the best the processor has; tests and benchmarks choose one to compare
// them. Choosing one the processor lacks fails and keeps the current one.
using rules::chooseScanKernel;
using rules::ScanKernel;
using rules::scanKernel;
using rules::scanKernelAvailable;

}  // namespace zquser
