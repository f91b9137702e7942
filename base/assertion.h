// Broken invariants end the process with the runtime's assertion report. The module name and
// line are given by the caller: they are part of the report's fixed text, not where the check
// stands in a source file.
#pragma once

namespace zquser {

[[noreturn]] void assertionFailed(const char* expression, const char* module, int line);

}  // namespace zquser

#define ZQ_ASSERT(cond, expression, module, line)                         \
    do {                                                                  \
        if (!(cond)) ::zquser::assertionFailed(expression, module, line); \
    } while (0)
