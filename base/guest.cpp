/*
 * Turns a guest pointer into a linear address, then reads there; failure at either step comes back
 * as false.
 */
#include "base/guest.h"

#include "base/platform.h"

namespace zquser {

std::optional<uint32_t> guestLinear(GuestPtr p, uint32_t offset, uint32_t size) {
    if constexpr (kBuild16) {
        // The sum wraps at 64 KB without touching the selector: offset FFFFh plus 2 gives 0001h.
        uint32_t far = platform::makeFar(platform::farSelector(p),
                                         static_cast<uint16_t>(platform::farOffset(p) + offset));
        return platform::farToLinear(far, size);
    } else {
        return p + offset;
    }
}

bool guestReadBytes(GuestPtr p, uint32_t offset, void* dst, uint32_t size) {
    auto linear = guestLinear(p, offset, size);
    return linear && platform::readGuest(*linear, dst, size);
}

void guestPutString(GuestPtr p, std::FILE* out) {
    // The bound ends text that has no terminator.
    for (uint32_t i = 0; i < 0x10000; ++i) {
        char c = 0;
        if (!guestReadBytes(p, i, &c, 1) || c == 0) return;
        std::fputc(c, out);
    }
}

}  // namespace zquser
