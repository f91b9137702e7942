#include "host/live/gdbpacket.h"

#include "host/common/hex.h"

namespace zqhost {

uint8_t packetChecksum(std::string_view data) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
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
    for (;;) {
        size_t end = bytes.find_first_of("#$", start + 1);
        if (end != std::string_view::npos && bytes[end] == '$') {
            start = end;  // begun again
            continue;
        }
        frame.skipped = start;
        if (end == std::string_view::npos || bytes.size() < end + 3) return frame;
        frame.complete = true;
        frame.consumed = end + 3;
        frame.data = bytes.substr(start + 1, end - start - 1);
        frame.checksumOk = checksumMatches(frame.data, bytes[end + 1], bytes[end + 2]);
        return frame;
    }
}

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
            out.push_back(static_cast<char>(data[++i] ^ 0x20));
        } else if (ch == '*' && !out.empty() && i + 1 < data.size()) {
            int count = static_cast<unsigned char>(data[++i]) - 29;
            if (count < 0) return std::nullopt;
            out.append(static_cast<size_t>(count), out.back());
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace zqhost
