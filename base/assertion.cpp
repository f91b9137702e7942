/*
 * Writes the report to stderr and flushes it first, because abort need not flush open streams.
 */
#include "base/assertion.h"

#include <cstdio>
#include <cstdlib>

namespace zquser {

void assertionFailed(const char* expression, const char* module, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, module, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace zquser
