/*
 * Runs each search through a scanner built for that call alone.
 */
#include "dump/search.h"

#include <algorithm>

namespace zquser {

ScanResult scanSegment(const uint8_t* pattern, int n, uint32_t start, uint32_t limit,
                       SearchSource& source, SearchProgress& progress, uint32_t blockSize) {
    // A blockSize of 0 becomes 1; one above kSearchBlockSize is cut down to it.
    rules::Scanner scanner(pattern, n, limit, source, progress,
                           std::clamp<uint32_t>(blockSize, 1, kSearchBlockSize));
    return scanner.scan(start);
}

}  // namespace zquser
