// The target-file loader: any text is a target or an InputError, never a crash, a hang or a
// runaway allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/debuggee/targetfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        // Relative data files are looked for in a folder that does not exist.
        zqhost::parseTarget(text, "fuzz.toml", "/nonexistent-zq-fuzz");
    } catch (const zqhost::InputError&) {
    }
    return 0;
}
