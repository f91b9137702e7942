// Bytes that came from a peer (a gdb stub's reply) as they may appear in a message to the
// user: a stub can send anything, and a message goes to the user's terminal, where an escape
// sequence or a line break would take effect instead of being read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zqhost {

// The most bytes of a peer's that a message shows.
inline constexpr size_t kPeerTextBytes = 40;

// Printable ASCII (space to '~') stays itself, every other byte becomes "\xHH"; past `limit`
// bytes the text is cut and ends in "...".
std::string peerText(std::string_view bytes, size_t limit = kPeerTextBytes);

}  // namespace zqhost
