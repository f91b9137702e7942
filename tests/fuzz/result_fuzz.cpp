// The number taken from the evaluator's answer: any answer of the result buffer's size gives
// a number, read only up to the text's end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "input/evaluate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The answer as the plug-in holds it: at most the buffer, ending in NUL; a copy of exactly
    // that length, so that a read past its end is seen.
    size_t length = size < zquser::kResultTextSize - 1 ? size : zquser::kResultTextSize - 1;
    auto text = std::make_unique<char[]>(length + 1);
    std::memcpy(text.get(), data, length);
    text[length] = '\0';
    volatile uint32_t value = zquser::numberFromResult(text.get());
    (void)value;
    return 0;
}
