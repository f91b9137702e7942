#include "input/evaluate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/build.h"
#include "base/guest.h"
#include "base/platform.h"
#include "base/stack.h"
#include "base/state.h"

namespace zquser {
namespace {

// What a guest pointer to a stack local holds in this build.
uint32_t pointerTo(const StackFrame& frame, uint16_t offset) {
    if constexpr (kBuild16) {
        return frame.far(offset);
    } else {
        return frame.linear(offset);
    }
}

// Calls the evaluator with the debugger's data segment current, as it expects to find it, and
// gives the plug-in its own back afterwards. False when the debugger's segment cannot be
// loaded; nothing is called then.
bool callWithDebuggerData(uint32_t code, const uint32_t (&args)[2]) {
    uint16_t own = platform::dataSegment();
    if (platform::loadSegment(platform::SegmentRegister::ds, debuggerDataSegment)) {
        platform::loadSegment(platform::SegmentRegister::ds, own);
        return false;
    }
    uint32_t ignored = 0;
    platform::callGuest(code, args, ignored);
    platform::loadSegment(platform::SegmentRegister::ds, own);
    return true;
}

}  // namespace

void evaluate(const char* expression, char* resultText) {
    if (infoBlock == 0) return;
    auto code = guestRead<uint32_t>(infoBlock, offsetof(ZQUserInfoBlock, EvalFunc));
    if (code == 0) return;

    // The evaluator reaches both texts through pointers, so they go where it can read and
    // write them: below the stack pointer of the debugger's stack.
    size_t length = std::strlen(expression);
    if (length > 0xFFFF - kResultTextSize - 2) return;
    auto resultAt = static_cast<uint16_t>((length + 2) & ~size_t{1});
    StackFrame locals(static_cast<uint16_t>(resultAt + kResultTextSize));
    if (!locals.valid()) return;
    locals.write(0, expression, static_cast<uint16_t>(length + 1));
    locals.write(resultAt, resultText, kResultTextSize);

    uint32_t args[2] = {pointerTo(locals, 0), pointerTo(locals, resultAt)};
    if constexpr (kBuild16) {
        if (!callWithDebuggerData(code, args)) return;
    } else {
        uint32_t ignored = 0;
        platform::callGuest(code, args, ignored);
    }
    locals.read(resultAt, resultText, kResultTextSize);
    // Whatever the evaluator wrote, the answer ends inside the buffer.
    resultText[kResultTextSize - 1] = '\0';
}

uint32_t numberFromResult(const char* resultText) {
    const char* p = resultText;
    for (;;) {
        while (*p == ' ') ++p;
        if (*p >= '0' && *p <= '9') break;
        while (*p != '\0' && *p != ' ') ++p;
        if (*p == '\0') return 0;
    }
    // The conversion stops at the first character that is not a digit; values past 32 bits
    // saturate, as they do where unsigned long is 32 bits wide.
    unsigned long value = std::strtoul(p, nullptr, 10);
    return value > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

bool isHexDigit(unsigned c) {
    return rules::isHexDigit(c);
}

int parsePattern(const char* text, uint8_t out[kPatternBytes]) {
    return rules::parsePattern(text, out);
}

}  // namespace zquser
