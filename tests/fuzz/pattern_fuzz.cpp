// The search-pattern parser: any typed text gives 0 to 16 bytes, written inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/evaluate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t out[zquser::kPatternBytes];
    int count = zquser::parsePattern(text.c_str(), out);
    if (count < 0 || count > zquser::kPatternBytes) std::abort();
    return 0;
}
