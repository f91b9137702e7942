/*
 * Takes `$DATA#CS` packets out of a byte buffer and decodes them by two routes that must agree.
 * findPacket() and then decodePacketData() give the expanded text as a string, after
 * packetExpandsPast() has measured it. scanPacket() and then decodeHexInto() serve memory reads,
 * writing bytes straight to the caller's buffer. Nothing is kept between calls, and a frame's data
 * is a view into the bytes passed in, valid only while those stay put.
 */
#include "host/live/gdbpacket.h"

#include <cstring>

#include "host/common/hex.h"

namespace zqhost {
namespace {

// Each character's value as a hexadecimal digit, -1 for the rest.
struct HexValues {
    int8_t of[256];
    constexpr HexValues() : of{} {
        for (int c = 0; c < 256; ++c) of[c] = -1;
        for (int c = '0'; c <= '9'; ++c) of[c] = static_cast<int8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) of[c] = static_cast<int8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) of[c] = static_cast<int8_t>(c - 'A' + 10);
    }
};
constexpr HexValues kHex;

// The cast matters: a plain char may be signed, and a byte of 0x80 or more would then index before
// the table.
int hexOf(char c) {
    return kHex.of[static_cast<unsigned char>(c)];
}

}  // namespace

uint8_t packetChecksum(std::string_view data) {
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    return static_cast<uint8_t>(sum & 0xFF);
}

bool checksumMatches(std::string_view data, char high, char low) {
    int h = hexDigitValue(high), l = hexDigitValue(low);
    return h >= 0 && l >= 0 && static_cast<unsigned>(h * 16 + l) == packetChecksum(data);
}

PacketFrame findPacket(std::string_view bytes) {
    PacketFrame frame;
    size_t start = bytes.find('$');
    if (start == std::string_view::npos) {
        frame.skipped = bytes.size();
        return frame;
    }
    // A `$` met before the `#` restarts the packet there. For `+$ab$m0#9d` the start moves from 1
    // to 4, giving skipped 4, data `m0` and consumed 10; the sum 0x6d + 0x30 is 0x9d.
    for (;;) {
        size_t end = bytes.find_first_of("#$", start + 1);
        if (end != std::string_view::npos && bytes[end] == '$') {
            start = end;  // begun again
            continue;
        }
        frame.skipped = start;
        // skipped is already set here, so a caller with half a packet can drop what precedes the
        // `$` and keep the rest.
        if (end == std::string_view::npos || bytes.size() < end + 3) return frame;
        frame.complete = true;
        frame.consumed = end + 3;
        frame.data = bytes.substr(start + 1, end - start - 1);
        frame.checksumOk = checksumMatches(frame.data, bytes[end + 1], bytes[end + 2]);
        return frame;
    }
}

// Takes the same branches as decodePacketData(), with `any` standing for its non-empty output; a
// change to one must be made in the other. A count below 29 adds nothing here and is left for the
// decoder to refuse.
bool packetExpandsPast(std::string_view data, size_t limit) {
    size_t size = 0;
    bool any = false;
    for (size_t i = 0; i < data.size(); ++i) {
        char ch = data[i];
        if (ch == '}' && i + 1 < data.size()) {
            ++i;
            ++size;
        } else if (ch == '*' && any && i + 1 < data.size()) {
            int count = static_cast<unsigned char>(data[++i]) - 29;
            if (count > 0) size += static_cast<size_t>(count);
        } else {
            ++size;
        }
        any = true;
        // Tested after every step, so the size passes the limit by at most one run, 226
        // characters.
        if (size > limit) return true;
    }
    return false;
}

std::optional<std::string> decodePacketData(std::string_view data, size_t limit) {
    // Counted first: run lengths can make a packet of 1 MiB into 200 MiB.
    if (packetExpandsPast(data, limit)) return std::nullopt;
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        char ch = data[i];
        if (ch == '}' && i + 1 < data.size()) {
            // The escaped byte 0x03 becomes 0x23, `#`, which could not stand bare inside a packet.
            // A run length after it repeats the unescaped character.
            out.push_back(static_cast<char>(data[++i] ^ 0x20));
        } else if (ch == '*' && !out.empty() && i + 1 < data.size()) {
            // In `0* ` the space is 32, so 32 - 29 = 3 more zeros follow the first, four in all.
            int count = static_cast<unsigned char>(data[++i]) - 29;
            if (count < 0) return std::nullopt;
            out.append(static_cast<size_t>(count), out.back());
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

PacketFrame scanPacket(std::string_view bytes) {
    PacketFrame frame;
    const char* base = bytes.data();
    const char* end = base + bytes.size();
    auto find = [](const char* from, const char* to, char c) {
        // The test keeps memchr from being given the null pointer an empty view may hold.
        return from < to
                   ? static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(to - from)))
                   : nullptr;
    };
    const char* start = find(base, end, '$');
    if (!start) {
        frame.skipped = bytes.size();
        return frame;
    }
    const char* hash = find(start + 1, end, '#');
    // The last `$` before the `#` (or before the end) begins the packet: one begun again.
    const char* limit = hash ? hash : end;
    for (const char* again = find(start + 1, limit, '$'); again;
         again = find(start + 1, limit, '$'))
        start = again;
    frame.skipped = static_cast<size_t>(start - base);
    if (!hash || end - hash < 3) return frame;
    frame.complete = true;
    frame.consumed = static_cast<size_t>(hash - base) + 3;
    frame.data = std::string_view(start + 1, static_cast<size_t>(hash - start - 1));
    unsigned sum = 0;
    for (char c : frame.data) sum += static_cast<unsigned char>(c);
    int high = hexOf(hash[1]), low = hexOf(hash[2]);
    frame.checksumOk =
        high >= 0 && low >= 0 && static_cast<unsigned>(high * 16 + low) == (sum & 0xFF);
    return frame;
}

// Feeds each expanded character to take(), which pairs digits into bytes, while a shortcut handles
// plain pairs. `out` may be partly written even when the answer is Error or Malformed: `E01`
// stores 0xE0 before its third digit shows what it is. Empty data gives Bytes with size 0.
HexReply decodeHexInto(std::string_view data, uint8_t* out, size_t capacity) {
    constexpr HexReply bad{HexReplyKind::Malformed, 0};
    size_t digits = 0;  // characters the data expands to so far
    size_t at = 0;      // bytes written
    char first = 0;     // the first character, for an error reply
    char previous = 0;  // the last character, repeated by a run length
    int high = 0;
    bool overflow = false;
    // False for a character that is not a digit; past `capacity`, an answer of more than an
    // error's three characters is refused at once.
    auto take = [&](char c) {
        int v = hexOf(c);
        if (v < 0) return false;
        if (digits == 0) first = c;
        previous = c;
        if (++digits & 1) {
            high = v;
        } else if (at < capacity) {
            out[at++] = static_cast<uint8_t>(high << 4 | v);
        } else {
            // With capacity 0 the second digit already has no room, yet `E01` must still be
            // recognised, so the refusal waits for a fourth digit.
            if (digits > 3) return false;
            overflow = true;
        }
        return true;
    };
    const size_t n = data.size();
    for (size_t i = 0; i < n;) {
        // The bulk: two plain digits make a byte.
        if (digits >= 4 && !(digits & 1) && i + 1 < n) {
            int a = hexOf(data[i]), b = hexOf(data[i + 1]);
            // -1 has its sign bit set, so the OR is negative if either character is no digit;
            // escapes and run lengths thus fall through to the code below.
            if ((a | b) >= 0) {
                if (at == capacity) return bad;
                out[at++] = static_cast<uint8_t>(a << 4 | b);
                // Kept up to date here too, since a `*` may follow directly.
                previous = data[i + 1];
                digits += 2;
                i += 2;
                continue;
            }
        }
        char c = data[i];
        if (c == '}') {
            // decodePacketData() keeps a final `}` as text, which is no hex digit, so both routes
            // refuse it.
            if (i + 1 == n || !take(static_cast<char>(data[i + 1] ^ 0x20))) return bad;
            i += 2;
        } else if (c == '*') {
            if (digits == 0 || i + 1 == n) return bad;
            int count = static_cast<unsigned char>(data[i + 1]) - 29;
            if (count < 0) return bad;
            // A run may begin or end in mid-byte, so it goes digit by digit: `10*!` adds 33 - 29 =
            // 4 zeros and gives the bytes 10 00 00.
            for (int k = 0; k < count; ++k)
                if (!take(previous)) return bad;
            i += 2;
        } else {
            if (!take(c)) return bad;
            ++i;
        }
    }
    // Must come before the odd-count test, which would refuse these three digits.
    if (digits == 3 && first == 'E') return {HexReplyKind::Error, 0};
    if ((digits & 1) || overflow) return bad;
    return {HexReplyKind::Bytes, at};
}

}  // namespace zqhost
