// The gdb remote protocol's packets as text, without a connection: where a packet `$DATA#CS`
// lies in what the stub sent, its checksum, and its data with the binary escapes and the run
// lengths expanded. The client reads the socket and hands these the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zqhost {

// The sum of the data's bytes, modulo 256: what follows the `#`.
uint8_t packetChecksum(std::string_view data);
// Whether `high` and `low` (hexadecimal digits of either case) are the data's checksum; false
// for characters that are not digits.
bool checksumMatches(std::string_view data, char high, char low);

// The longest packet data taken, as sent and expanded: far beyond any PacketSize a stub names
// (reads are asked for in packets of at most 128 KiB), far below what would hurt to hold.
inline constexpr size_t kMaxPacketBytes = size_t{1} << 20;

// The first packet of `bytes`. Everything before its `$` is passed over: acknowledgements,
// stray bytes, and a packet begun and then begun again (a stub that gave up on the first
// starts over with a new `$`).
struct PacketFrame {
    // False: the bytes end before the packet does (no `$`, no `#`, or not both checksum
    // characters yet); read more and look again from `skipped` on.
    bool complete = false;
    // Bytes before the packet's `$`, which never belong to a packet.
    size_t skipped = 0;
    // Bytes up to the end of the checksum, from the start of `bytes`; complete packets only.
    size_t consumed = 0;
    // Between `$` and `#`, as sent (escapes and run lengths in place); complete packets only.
    std::string_view data;
    bool checksumOk = false;
};
PacketFrame findPacket(std::string_view bytes);

// The data with `}` + (byte ^ 0x20) unescaped and `*` + count expanded into count - 29 more
// of the character before it. A `}` or a `*` at the end, or a `*` with no character before it,
// is kept as it is; nullopt for a count character below 29, which no stub sends.
// nullopt too for data that would expand past `limit` bytes.
std::optional<std::string> decodePacketData(std::string_view data, size_t limit = kMaxPacketBytes);
// Whether the data, expanded, is longer than `limit` bytes; counted without expanding it.
bool packetExpandsPast(std::string_view data, size_t limit);

// The fast forms of the above for the bulk of the traffic, memory reads: each equals what the
// functions above give for the same bytes (the tests hold them to it), in one pass with no
// copy of the data.

// findPacket in one pass: the checksum summed while looking for the `#`.
PacketFrame scanPacket(std::string_view bytes);

// What a memory read's reply holds.
enum class HexReplyKind { Bytes, Error, Malformed };
struct HexReply {
    HexReplyKind kind = HexReplyKind::Malformed;
    size_t size = 0;  // bytes written, for Bytes
    bool operator==(const HexReply&) const = default;
};
// Packet data as sent (escapes and run lengths in place) expanded and hex-decoded straight
// into `out`: Bytes with how many (at most `capacity`); Error for `E` and two hex digits;
// Malformed for anything else (an odd number of digits, a character that is not one, more
// than `capacity` bytes, a run count decodePacketData refuses). The same answer as
// decodePacketData, GdbClient::isError and GdbClient::fromHex one after the other.
HexReply decodeHexInto(std::string_view data, uint8_t* out, size_t capacity);

}  // namespace zqhost
