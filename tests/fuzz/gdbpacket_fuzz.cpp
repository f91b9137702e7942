// The gdb remote client's packet layer against whatever a stub may send. The input is read
// three ways: as a stream of stub bytes that the frame finder walks, as packet data that the
// decoder expands, and as a payload that, encoded as a stub would send it, must come back
// unchanged. The fast forms (the one-pass frame scan, the hex decoder into a buffer) give the
// plain ones' answers on all of it. Then the client itself reads the stream (after its first byte,
// which picks what the client asks) from a socket pair: every failure is a one-line GdbError, the
// packets it takes are the stream's own in order, and it sends nothing but acknowledgements and its
// requests.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/common/errors.h"
#include "host/live/gdbclient.h"
#include "host/live/gdbpacket.h"

namespace {

using zqhost::decodePacketData;
using zqhost::findPacket;
using zqhost::GdbClient;
using zqhost::PacketFrame;

void require(bool ok) {
    if (!ok) std::abort();
}

const char kHex[] = "0123456789abcdef";

// Every frame of the stream where the frame finder says it is, each the same when the bytes
// after it are cut off, and none found before its last checksum character has come.
void checkFraming(std::string_view rest) {
    for (;;) {
        PacketFrame f = findPacket(rest);
        require(f.skipped <= rest.size());
        if (!f.complete) {
            require(f.skipped == rest.size() || rest[f.skipped] == '$');
            return;
        }
        require(f.consumed >= f.skipped + 4 && f.consumed <= rest.size());
        require(rest[f.skipped] == '$' && rest[f.consumed - 3] == '#');
        require(f.data.data() == rest.data() + f.skipped + 1);
        require(f.data.size() == f.consumed - f.skipped - 4);
        require(f.data.find_first_of("$#") == std::string_view::npos);
        require(f.checksumOk ==
                zqhost::checksumMatches(f.data, rest[f.consumed - 2], rest[f.consumed - 1]));
        PacketFrame cut = findPacket(rest.substr(0, f.consumed));
        require(cut.complete && cut.skipped == f.skipped && cut.consumed == f.consumed &&
                cut.checksumOk == f.checksumOk);
        PacketFrame early = findPacket(rest.substr(0, f.consumed - 1));
        require(!early.complete && early.skipped == f.skipped);
        rest.remove_prefix(f.consumed);
    }
}

// The one-pass scan finds every frame of the stream as the frame finder does.
void checkScan(std::string_view rest) {
    for (;;) {
        PacketFrame f = findPacket(rest), fast = zqhost::scanPacket(rest);
        require(fast.complete == f.complete && fast.skipped == f.skipped);
        if (!f.complete) return;
        require(fast.consumed == f.consumed && fast.data.data() == f.data.data() &&
                fast.data.size() == f.data.size() && fast.checksumOk == f.checksumOk);
        rest.remove_prefix(f.consumed);
    }
}

// The data as a memory read's answer: the fast decoder's kind and bytes are the reference's
// (the plain expansion, then an error or hex digits), at capacities around the answer's size,
// and it never writes past the capacity.
void checkHexInto(std::string_view data) {
    std::optional<std::string> text = decodePacketData(data);
    size_t digits = text ? text->size() / 2 : 0;
    for (size_t capacity :
         {size_t{0}, size_t{1}, digits > 0 ? digits - 1 : 2, digits, digits + 3}) {
        zqhost::HexReply want{zqhost::HexReplyKind::Malformed, 0};
        std::string bytes;
        if (text && GdbClient::isError(*text))
            want = {zqhost::HexReplyKind::Error, 0};
        else if (text && GdbClient::fromHex(*text, bytes) && bytes.size() <= capacity)
            want = {zqhost::HexReplyKind::Bytes, bytes.size()};
        std::vector<uint8_t> out(capacity + 1, 0xA5);
        zqhost::HexReply got = zqhost::decodeHexInto(data, out.data(), capacity);
        require(got == want);
        require(out[capacity] == 0xA5);
        if (got.kind == zqhost::HexReplyKind::Bytes)
            require(std::string_view(reinterpret_cast<const char*>(out.data()), got.size) == bytes);
    }
}

void checkChecksum(std::string_view data) {
    uint8_t sum = zqhost::packetChecksum(data);
    for (bool upper : {false, true}) {
        char high = kHex[sum >> 4], low = kHex[sum & 15];
        if (upper) {
            high = static_cast<char>(high >= 'a' ? high - 32 : high);
            low = static_cast<char>(low >= 'a' ? low - 32 : low);
        }
        require(zqhost::checksumMatches(data, high, low));
        require(!zqhost::checksumMatches(data, high, kHex[(sum + 1) & 15]));
    }
    require(!zqhost::checksumMatches(data, 'g', '0') && !zqhost::checksumMatches(data, '0', ' '));
}

// Whatever the data, the expansion is bounded by the largest run length a count character
// gives and by the cap on a packet, and data with neither escapes nor run lengths (within the
// cap) is its own expansion.
void checkDecoding(std::string_view data) {
    std::optional<std::string> out = decodePacketData(data);
    bool past = zqhost::packetExpandsPast(data, zqhost::kMaxPacketBytes);
    if (data.find_first_of("}*") == std::string_view::npos && !past) require(out && *out == data);
    if (out) require(out->size() <= data.size() * (1 + 255 - 29));
    // Nothing past the cap is decoded, and what is decoded is within it.
    if (past) require(!out);
    if (out) require(out->size() <= zqhost::kMaxPacketBytes);
}

// The payload as a stub sends it: `#`, `$`, `}` and `*` escaped, runs of four or more of any
// other byte as a run length (never the counts 6 and 7, whose count characters are `#` and `$`).
std::string encode(std::string_view payload) {
    std::string out;
    for (size_t i = 0; i < payload.size();) {
        char c = payload[i];
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out += '}';
            out += static_cast<char>(c ^ 0x20);
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < payload.size() && payload[i + run] == c) ++run;
        out += c;
        i += 1;
        if (run < 4) continue;
        size_t more = run - 1 < 97 ? run - 1 : 97;
        if (more == 6 || more == 7) more = 5;
        out += '*';
        out += static_cast<char>(29 + more);
        i += more;
    }
    return out;
}

void checkRoundTrip(std::string_view payload) {
    std::string data = encode(payload);
    std::string stream = "+-\x03" + data.substr(0, data.size() / 2) + "$" + data + "#";
    uint8_t sum = zqhost::packetChecksum(data);
    stream += kHex[sum >> 4];
    stream += kHex[sum & 15];
    PacketFrame f = findPacket(stream);
    require(f.complete && f.checksumOk && f.consumed == stream.size() && f.data == data);
    std::optional<std::string> back = decodePacketData(f.data);
    require(back && *back == payload);
}

// What the client must take from the stream when it only receives: each packet with a good
// checksum, decoded, in order, until four bad ones in a row or one that does not decode.
std::vector<std::string> expectedPackets(std::string_view rest, size_t& largest) {
    std::vector<std::string> out;
    int bad = 0;
    largest = 0;
    for (;;) {
        PacketFrame f = findPacket(rest);
        if (!f.complete) return out;
        rest.remove_prefix(f.consumed);
        if (!f.checksumOk) {
            if (++bad == 4) return out;
            continue;
        }
        bad = 0;
        auto data = decodePacketData(f.data);
        if (!data) return out;
        if (data->size() > largest) largest = data->size();
        out.push_back(std::move(*data));
    }
}

void checkError(const zqhost::GdbError& e) {
    std::string_view what = e.what();
    require(!what.empty());
    // One line, peer bytes escaped.
    for (char c : what) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

// Everything the client wrote: its own framed requests, acknowledgements and break bytes only.
void checkSent(std::string_view sent, const std::vector<std::string>& requests, size_t packets) {
    size_t acknowledgements = 0;
    for (size_t i = 0; i < sent.size();) {
        char c = sent[i];
        if (c == '+' || c == '-') ++acknowledgements;
        if (c == '+' || c == '-' || c == '\x03') {
            ++i;
            continue;
        }
        bool known = false;
        for (const auto& r : requests) {
            std::string framed = GdbClient::frame(r);
            if (sent.substr(i, framed.size()) == framed) {
                i += framed.size();
                known = true;
                break;
            }
        }
        require(known);
    }
    require(acknowledgements <= packets);
}

void runClient(uint8_t op, std::string_view stream) {
    int fds[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    // The whole stream is in the socket before the client reads, and then the stub hangs up:
    // every wait ends at the end of the bytes, not at a time-out. For a request it comes once
    // the request has: what comes before a request is nothing's answer.
    const bool requesting = op % 6 >= 2;
    auto stub = [&] {
        size_t done = 0;
        while (done < stream.size()) {
            ssize_t n = ::send(fds[1], stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
            if (n <= 0 && requesting) break;  // the client has given up already
            require(n > 0);
            done += static_cast<size_t>(n);
        }
        ::shutdown(fds[1], SHUT_WR);
    };
    if (!requesting) stub();
    // What the client sends is read as it comes: a socket whose reader stops takes only a few
    // hundred small writes before the next one blocks.
    std::string sent;
    std::thread drain([&] {
        char chunk[4096];
        bool answered = !requesting;
        for (ssize_t n; (n = ::recv(fds[1], chunk, sizeof chunk, 0)) > 0;) {
            sent.append(chunk, static_cast<size_t>(n));
            if (!answered) stub();
            answered = true;
        }
    });

    const std::vector<std::string> requests = {"g", "m100000,40", "qRcmd,696e666f", "?"};
    size_t largest = 0;
    std::vector<std::string> expected = expectedPackets(stream, largest);
    std::vector<std::string> received;
    {
        GdbClient client(fds[0]);
        client.setTimeout(std::chrono::milliseconds(2000));
        try {
            switch (op % 6) {
                case 0:
                    for (;;) received.push_back(client.receive());
                case 1:
                    client.sendBreak();
                    for (;;) received.push_back(client.receive(std::chrono::milliseconds(2000)));
                case 2:
                    for (;;) require(!GdbClient::isStopReply(client.request(requests[0])));
                case 3:
                    require(!GdbClient::isStopReply(client.request(requests[1], false)));
                    client.request(requests[3], true);
                    break;
                case 4:
                    client.monitor("info");
                    break;
                case 5:
                    while (client.packetWaiting(std::chrono::milliseconds(0)))
                        for (const auto& reply : client.requestAll({requests[0], requests[1]}))
                            require(!GdbClient::isStopReply(reply));
                    break;
            }
        } catch (const zqhost::GdbError& e) {
            checkError(e);
        }
    }
    if (op % 6 <= 1) {
        require(received.size() <= expected.size());
        for (size_t i = 0; i < received.size(); ++i) require(received[i] == expected[i]);
        // A client may refuse a packet too large for it; below that, it takes them all.
        if (largest <= 4096) require(received.size() == expected.size());
    }
    drain.join();
    ::close(fds[1]);
    // Each acknowledgement answers a complete packet of the stream.
    size_t packets = 0;
    for (std::string_view rest = stream;;) {
        PacketFrame f = findPacket(rest);
        if (!f.complete) break;
        ++packets;
        rest.remove_prefix(f.consumed);
    }
    checkSent(sent, requests, packets);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkFraming(bytes);
    checkScan(bytes);
    checkHexInto(bytes);
    checkChecksum(bytes);
    checkDecoding(bytes);
    checkRoundTrip(bytes);
    // The socket pair holds far more than this before a send would block.
    if (size > 0 && size <= 65536) runClient(data[0], bytes.substr(1));
    return 0;
}
