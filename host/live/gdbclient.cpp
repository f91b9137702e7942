#include "host/live/gdbclient.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/common/hex.h"
#include "host/common/peertext.h"
#include "host/live/gdblog.h"
#include "host/live/gdbpacket.h"

namespace zqhost {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRetries = 3;

int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Splits "HOST:PORT" (the host may be "[v6]"); false when either part is missing.
bool splitAddress(const std::string& address, std::string& host, std::string& port) {
    size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return port.size() <= 5 && std::stoul(port) > 0 && std::stoul(port) < 65536;
}

// A non-blocking connect that gives up at the deadline; the socket or -1 with `error`.
int connectOne(const addrinfo& ai, Clock::time_point deadline, std::string& error) {
    int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&p, 1, msLeft(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            error = "no answer in time";
            ::close(fd);
            return -1;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        rc = soError ? -1 : 0;
        errno = soError;
    }
    if (rc < 0) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, flags);
    // Requests and acknowledgements are a few bytes each, and each waits for its answer.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

bool isHostAndPort(const std::string& address) {
    std::string host, port;
    return splitAddress(address, host, port);
}

int connectTcp(const std::string& address, std::chrono::milliseconds timeout,
               const std::string& peer) {
    std::string host, port;
    if (!splitAddress(address, host, port))
        throw GdbError("--gdb wants HOST:PORT (such as localhost:1234), not \"" + address + "\"");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
        throw GdbError("cannot find " + peer + "'s host " + host + ": " + gai_strerror(rc));
    auto deadline = Clock::now() + timeout;
    std::string error = "no address";
    int fd = -1;
    for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next)
        fd = connectOne(*ai, deadline, error);
    freeaddrinfo(found);
    if (fd < 0) throw GdbError("cannot connect to " + peer + " at " + address + ": " + error);
    return fd;
}

GdbClient GdbClient::connect(const std::string& address, Milliseconds timeout) {
    GdbClient c(connectTcp(address, timeout, "the gdb stub"));
    c.setTimeout(timeout);
    return c;
}

GdbClient::GdbClient(int fd) : fd_(fd) {}

GdbClient::GdbClient(GdbClient&& other) noexcept
    : fd_(other.fd_),
      timeout_(other.timeout_),
      log_(other.log_),
      buffer_(std::move(other.buffer_)),
      bufferRoom_(other.bufferRoom_),
      bufferEnd_(other.bufferEnd_),
      bufferAt_(other.bufferAt_),
      noAck_(other.noAck_),
      pendingAcks_(other.pendingAcks_) {
    other.fd_ = -1;
}

GdbClient::~GdbClient() {
    close();
}

void GdbClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void GdbClient::fail(const std::string& what) {
    // Only the first failure ends the connection; one after it follows from it.
    if (log_ && fd_ >= 0) log_->note(what);
    close();
    throw GdbError(what);
}

void GdbClient::note(const std::string& text) {
    if (log_) log_->note(text);
}

int GdbClient::readByte(Clock::time_point deadline) {
    if (bufferAt_ == bufferEnd_ && !fill(deadline)) return -1;
    return buffer_[bufferAt_++];
}

bool GdbClient::fill(Clock::time_point deadline) {
    if (fd_ < 0) fail("the connection to the gdb stub is closed");
    // What was taken goes first, so that the buffer holds only what is still to come; the
    // bytes arrive straight behind it.
    constexpr size_t kChunk = 65536;
    if (bufferAt_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + bufferAt_, bufferEnd_ - bufferAt_);
        bufferEnd_ -= bufferAt_;
        bufferAt_ = 0;
    }
    if (bufferRoom_ - bufferEnd_ < kChunk) {
        size_t room = std::max(bufferRoom_ * 2, bufferEnd_ + kChunk);
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(room);
        if (bufferEnd_) std::memcpy(grown.get(), buffer_.get(), bufferEnd_);
        buffer_ = std::move(grown);
        bufferRoom_ = room;
    }
    for (;;) {
        // Replies in flight are most often there already: the wait only when none is.
        size_t held = bufferEnd_;
        ssize_t n = ::recv(fd_, buffer_.get() + held, bufferRoom_ - held, MSG_DONTWAIT);
        if (n > 0) {
            bufferEnd_ += static_cast<size_t>(n);
            if (log_)
                log_->received(std::string_view(reinterpret_cast<const char*>(buffer_.get()) + held,
                                                static_cast<size_t>(n)));
            return true;
        }
        if (n == 0) fail("the gdb stub closed the connection");
        if (errno == EINTR) continue;
        if (errno == ECONNRESET) fail("the gdb stub closed the connection");
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            fail(std::string("reading from the gdb stub: ") + std::strerror(errno));
        // No acknowledgement is held back while the stub is waited for.
        flushAcknowledgements();
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) fail(std::string("reading from the gdb stub: ") + std::strerror(errno));
        if (ready == 0) return false;
    }
}

void GdbClient::flushAcknowledgements() {
    if (pendingAcks_ > 0) writeAll(std::string(), Clock::now() + timeout_);
}

void GdbClient::writeAll(const std::string& text, Clock::time_point deadline) {
    if (fd_ < 0) fail("the connection to the gdb stub is closed");
    std::string joined;
    if (pendingAcks_ > 0) {
        joined.assign(pendingAcks_, '+');
        joined += text;
        pendingAcks_ = 0;
    }
    const std::string& bytes = joined.empty() ? text : joined;
    if (log_) log_->sent(bytes);
    size_t done = 0;
    while (done < bytes.size()) {
        // Never blocking in send(): a stub that stops reading fills the socket's buffers, and
        // the wait for room has the same deadline as any other.
        ssize_t n =
            ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            int ready = ::poll(&p, 1, msLeft(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) fail(std::string("writing to the gdb stub: ") + std::strerror(errno));
            if (ready == 0) fail("the gdb stub did not take a packet in time");
            continue;
        }
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET))
            fail("the gdb stub closed the connection");
        if (n < 0) fail(std::string("writing to the gdb stub: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

std::string GdbClient::frame(const std::string& payload) {
    std::string out = "$" + payload + "#";
    appendHex(out, packetChecksum(payload), 2, HexCase::Lower);
    return out;
}

void GdbClient::send(const std::string& payload) {
    settle();
    send(payload, Clock::now() + timeout_);
}

void GdbClient::send(const std::string& payload, Clock::time_point deadline) {
    std::string packet = frame(payload);
    if (noAck_) return writeAll(packet, deadline);
    for (int attempt = 0; attempt <= kRetries; ++attempt) {
        writeAll(packet, deadline);
        for (;;) {
            int c = readByte(deadline);
            if (c < 0) fail("the gdb stub did not acknowledge a packet in time");
            if (c == '+') return;
            if (c == '-') break;
            if (c == '$') {
                // A stub that has stopped acknowledging answers straight away; keep the packet.
                --bufferAt_;
                return;
            }
            // Anything else before the acknowledgement (a stray byte) is passed over.
        }
    }
    fail("the gdb stub refused a packet " + std::to_string(kRetries + 1) + " times");
}

bool GdbClient::packetWaiting(Milliseconds wait) {
    auto deadline = Clock::now() + wait;
    for (;;) {
        if (bufferAt_ < bufferEnd_) {
            if (buffer_[bufferAt_] == '$') return true;
            ++bufferAt_;  // stray acknowledgements
            continue;
        }
        int c = readByte(deadline);
        if (c < 0) return false;
        --bufferAt_;
    }
}

std::string GdbClient::receive() {
    return receive(timeout_);
}

std::string GdbClient::receive(Milliseconds wait) {
    return receive(Clock::now() + wait);
}

PacketFrame GdbClient::nextPacket(Clock::time_point deadline) {
    // One deadline for the whole wait, resends included: whatever the stub sends meanwhile
    // (acknowledgements, stray bytes, packets begun again) does not buy it more time.
    for (int attempt = 0; attempt <= kRetries; ++attempt) {
        for (;;) {
            std::string_view buffered(reinterpret_cast<const char*>(buffer_.get()) + bufferAt_,
                                      bufferEnd_ - bufferAt_);
            PacketFrame packet = scanPacket(buffered);
            if (packet.complete) {
                bufferAt_ += packet.consumed;
                if (packet.checksumOk) return packet;
                if (noAck_) fail("the gdb stub sent a packet with a bad checksum");
                writeAll("-", deadline);  // the stub sends it again
                break;
            }
            bufferAt_ += packet.skipped;
            // What is left begins with the unfinished packet's `$`: its data and at most the
            // `#` and one checksum digit.
            if (bufferEnd_ - bufferAt_ > kMaxPacketBytes + 3) fail(overlong());
            if (!fill(deadline)) fail("the gdb stub did not answer in time");
        }
    }
    fail("the gdb stub sent " + std::to_string(kRetries + 1) + " packets with bad checksums");
}

void GdbClient::acknowledge(Clock::time_point deadline) {
    if (!noAck_) writeAll("+", deadline);
}

std::string GdbClient::receive(Clock::time_point deadline) {
    PacketFrame packet = nextPacket(deadline);
    if (packetExpandsPast(packet.data, kMaxPacketBytes)) fail(overlong());
    // Decoded before the buffer can change under the view.
    auto data = decodePacketData(packet.data);
    acknowledge(deadline);
    if (!data) fail("the gdb stub sent a malformed packet");
    return *data;
}

void GdbClient::post(const std::string& payload) {
    writeAll(frame(payload), Clock::now() + timeout_);
}

HexReply GdbClient::receiveMemory(uint8_t* out, size_t capacity) {
    auto deadline = Clock::now() + timeout_;
    for (;;) {
        PacketFrame packet = nextPacket(deadline);
        std::string_view data = packet.data;
        // A stop reply's first character, escaped or not (a hex answer has none of them).
        char first = data.size() > 1 && data[0] == '}' ? static_cast<char>(data[1] ^ 0x20)
                     : data.empty()                    ? '\0'
                                                       : data[0];
        if (first == 'T' || first == 'S' || first == 'W' || first == 'X' ||
            (first == 'O' && isConsoleOutput(data))) {
            acknowledge(deadline);
            continue;
        }
        HexReply reply = decodeHexInto(data, out, capacity);
        // Told apart only once refused: counting costs a pass over the data.
        if (reply.kind == HexReplyKind::Malformed && packetExpandsPast(data, kMaxPacketBytes))
            fail(overlong());
        // Sent with the next request (or before the next wait): a syscall less per reply.
        if (!noAck_) ++pendingAcks_;
        return reply;
    }
}

std::string GdbClient::overlong() {
    return "the gdb stub sent a packet longer than " + std::to_string(kMaxPacketBytes) + " bytes";
}

bool GdbClient::isStopReply(const std::string& packet) {
    return !packet.empty() &&
           (packet[0] == 'T' || packet[0] == 'S' || packet[0] == 'W' || packet[0] == 'X');
}

bool GdbClient::isConsoleOutput(std::string_view packet) {
    if (packet.size() < 3 || packet.size() % 2 == 0 || packet[0] != 'O') return false;
    return std::all_of(packet.begin() + 1, packet.end(),
                       [](char c) { return hexDigitValue(c) >= 0; });
}

bool GdbClient::isError(const std::string& packet) {
    return packet.size() == 3 && packet[0] == 'E' && hexDigitValue(packet[1]) >= 0 &&
           hexDigitValue(packet[2]) >= 0;
}

std::string GdbClient::request(const std::string& payload, bool stopReply) {
    settle();
    auto deadline = Clock::now() + timeout_;
    send(payload, deadline);
    // Unasked stop replies and console output are passed over until the deadline, like any
    // other traffic.
    for (;;) {
        std::string reply = receive(deadline);
        if (isConsoleOutput(reply)) continue;
        if (stopReply || !isStopReply(reply)) return reply;
    }
}

std::vector<std::string> GdbClient::requestAll(const std::vector<std::string>& payloads) {
    settle();
    auto deadline = Clock::now() + timeout_;
    std::string packets;
    for (const auto& p : payloads) packets += frame(p);
    writeAll(packets, deadline);
    std::vector<std::string> replies;
    replies.reserve(payloads.size());
    while (replies.size() < payloads.size()) {
        // The acknowledgements come before each reply and are passed over with it.
        std::string reply = receive(deadline);
        if (!isStopReply(reply) && !isConsoleOutput(reply)) replies.push_back(std::move(reply));
    }
    return replies;
}

std::optional<std::string> GdbClient::stopReply(const std::string& request, Milliseconds wait) {
    auto deadline = Clock::now() + wait;
    for (;;) {
        // A packet begun is read whole within the time-out, as any answer is.
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (!packetWaiting(std::max(left, Milliseconds(0)))) return std::nullopt;
        std::string reply = receive();
        if (isStopReply(reply)) return reply;
        if (isConsoleOutput(reply)) continue;
        fail("the gdb stub answered \"" + peerText(request) + "\" with \"" + peerText(reply) +
             "\", which is not a stop reply");
    }
}

std::string GdbClient::stopReply(const std::string& request) {
    if (auto reply = stopReply(request, timeout_)) return *reply;
    fail("the gdb stub did not answer in time");
}

void GdbClient::settle() {
    if (fd_ < 0) return;  // the request's write says so
    // What has come already, without waiting: one read, so that a stub that sends without end
    // cannot hold zqhost here.
    fill(Clock::now());
    for (;;) {
        std::string_view buffered(reinterpret_cast<const char*>(buffer_.get()) + bufferAt_,
                                  bufferEnd_ - bufferAt_);
        PacketFrame packet = scanPacket(buffered);
        if (!packet.complete) {
            // Acknowledgements and stray bytes; an unfinished packet is left for the next read.
            bufferAt_ += packet.skipped;
            return;
        }
        std::string reply = receive(Clock::now() + timeout_);
        if (isStopReply(reply) || isConsoleOutput(reply)) continue;
        fail("the gdb stub sent an answer nothing asked for: \"" + peerText(reply) + "\"");
    }
}

std::string GdbClient::monitor(const std::string& command, size_t limit) {
    settle();
    // The whole command's output within one time-out: `O` packets do not renew it.
    auto deadline = Clock::now() + timeout_;
    send("qRcmd," + toHex(command), deadline);
    std::string output;
    auto take = [&](const std::string& text) {
        if (text.size() > limit - output.size())
            fail("the gdb stub sent more than " + std::to_string(limit) +
                 " bytes of output for the monitor command \"" + command + "\"");
        output += text;
    };
    for (;;) {
        std::string reply = receive(deadline);
        if (reply == "OK") return output;
        if (reply.size() > 1 && reply[0] == 'O' && reply != "OK") {
            std::string text;
            if (!fromHex(reply.substr(1), text)) fail("the gdb stub sent malformed monitor output");
            take(text);
            continue;
        }
        if (isStopReply(reply)) continue;
        if (reply.empty()) fail("the gdb stub has no monitor commands");
        if (isError(reply)) fail("the gdb stub refused the monitor command \"" + command + "\"");
        // Some stubs answer with the output itself, hex-encoded, and no OK.
        std::string text;
        if (fromHex(reply, text)) {
            take(text);
            return output;
        }
        fail("the gdb stub sent a malformed answer to a monitor command");
    }
}

void GdbClient::sendBreak() {
    writeAll(std::string(1, '\x03'), Clock::now() + timeout_);
}

std::string GdbClient::toHex(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) appendHex(out, static_cast<unsigned char>(c), 2, HexCase::Lower);
    return out;
}

bool GdbClient::fromHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2) return false;
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = hexDigitValue(hex[i]), low = hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

}  // namespace zqhost
