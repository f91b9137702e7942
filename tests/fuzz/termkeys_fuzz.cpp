// The terminal decoder: whatever a terminal sends, each call consumes what it says it did, an
// incomplete sequence only waits for more while more can come, and the bytes are all used up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/terminal/termkeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        auto r = zqhost::decodeTerminalInput(rest, false);
        if (r.consumed > rest.size()) std::abort();
        if (r.consumed == 0) {
            if (!r.needMore) std::abort();
            // The escape delay passed: the decoder must move on.
            r = zqhost::decodeTerminalInput(rest, true);
            if (r.consumed == 0 || r.consumed > rest.size()) std::abort();
        }
        rest.remove_prefix(r.consumed);
    }
    return 0;
}
