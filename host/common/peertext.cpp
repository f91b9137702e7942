/*
 * Makes foreign bytes readable on a terminal by escaping those outside printable ASCII and cutting
 * long input.
 */
#include "host/common/peertext.h"

#include "host/common/hex.h"

namespace zqhost {

std::string peerText(std::string_view bytes, size_t limit) {
    std::string out;
    size_t shown = bytes.size() < limit ? bytes.size() : limit;
    // At most four characters per byte, as 0x1B becomes "\x1B", and three for the dots.
    out.reserve(shown * 4 + 3);
    for (size_t i = 0; i < shown; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            appendHex(out, c, 2, HexCase::Upper);
        }
    }
    if (shown < bytes.size()) out += "...";
    return out;
}

}  // namespace zqhost
