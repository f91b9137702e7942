// Helpers for raw file descriptors, safe where stdio is not (in signal handlers, between a
// fork and an exec).
#pragma once

#include <cstddef>

namespace zqhost {

// Every byte of `data` to `fd`, through interruptions; async-signal-safe. Stops quietly at
// the first real failure: its callers have nowhere left to report one.
void writeAll(int fd, const char* data, size_t length) noexcept;

}  // namespace zqhost
