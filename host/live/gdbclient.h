// The client side of the gdb remote protocol over a stream socket: packets `$DATA#CS` with
// their two-digit checksums, the `+`/`-` acknowledgements, the break byte, a time-out on every
// wait that the stub's traffic cannot renew, and a cap on a packet's length. Nothing here knows
// what the packets mean beyond the few replies it must tell apart (stop replies, `O` console
// output, errors).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/errors.h"
#include "host/live/gdbpacket.h"

namespace zqhost {

class GdbLog;

// Whether `address` reads as HOST:PORT.
bool isHostAndPort(const std::string& address);
// A TCP connection to HOST:PORT, made within `timeout`: its socket. Throws GdbError naming
// `peer` ("the gdb stub") and why.
int connectTcp(const std::string& address, std::chrono::milliseconds timeout,
               const std::string& peer);

class GdbClient {
  public:
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds kDefaultTimeout{5000};

    // Connects to HOST:PORT ("localhost:1234", "127.0.0.1:1234", "[::1]:1234"). Throws
    // GdbError.
    static GdbClient connect(const std::string& address, Milliseconds timeout);
    // Takes over a connected socket (a test's socketpair).
    explicit GdbClient(int fd);
    GdbClient(GdbClient&& other) noexcept;
    GdbClient& operator=(GdbClient&&) = delete;
    GdbClient(const GdbClient&) = delete;
    ~GdbClient();

    void setTimeout(Milliseconds timeout) { timeout_ = timeout; }
    // Every byte sent and received from now on, and the error that ends the connection, go
    // to `log` too (not owned; nullptr: none).
    void setLog(GdbLog* log) { log_ = log; }
    Milliseconds timeout() const { return timeout_; }

    // Each call below waits at most its time-out in all (`wait` where it takes one), however
    // much the stub sends meanwhile; an answer that is not complete by then fails as silence
    // does. A packet longer than kMaxPacketBytes (gdbpacket.h) fails the connection.

    // Sends a packet and waits for its acknowledgement (resending on `-`, a few times).
    void send(const std::string& payload);
    // The next packet from the stub, acknowledged, with run-length encoding expanded. A packet
    // with a bad checksum is refused with `-` (the stub resends it), a few times. `wait`
    // overrides the time-out (for a guest that runs).
    std::string receive();
    std::string receive(Milliseconds wait);
    // Waits up to `wait` for a packet; false when none began in that time.
    bool packetWaiting(Milliseconds wait);
    // A request and its reply; stop replies that arrive unasked before it are passed over
    // unless `stopReply` says a stop reply is the answer, and console output (`O` packets) is
    // passed over always. What the stub sent before the request that nothing asked for is
    // looked at first (settle()).
    std::string request(const std::string& payload, bool stopReply = false);
    // Several requests sent together, their replies read in order afterwards (a stub answers
    // packets in the order they come); stop replies and console output are passed over as by
    // request().
    std::vector<std::string> requestAll(const std::vector<std::string>& payloads);
    // The answer to a request that lets the guest run or step (`request` names it: "c", "s"),
    // or to the break byte: the stop reply that ends the run, console output passed over.
    // nullopt when none came within `wait`; the one-argument form fails the connection then.
    // Any other packet (`OK`, an error, a stale reply) fails the connection: the guest was told
    // to run and the stub's answer does not say that it stopped.
    std::optional<std::string> stopReply(const std::string& request, Milliseconds wait);
    std::string stopReply(const std::string& request);
    // Where no request is in flight: what the stub has sent meanwhile, read without waiting.
    // Unasked stop replies and console output are passed over; any other packet fails the
    // connection ("sent an answer nothing asked for"), as it would otherwise be taken for the
    // answer to the next request. A stub answers each packet once: one more answer means that
    // every answer since the request it belongs to was taken for the wrong one.
    void settle();
    // The most console output a monitor command may send (1 MiB).
    static constexpr size_t kMonitorOutputLimit = size_t{1} << 20;
    // `qRcmd`: a monitor command; its console output (the `O` packets) up to the final `OK`.
    // Output past `limit` bytes fails the connection: a stub can send `O` packets forever.
    std::string monitor(const std::string& command, size_t limit = kMonitorOutputLimit);
    // Sends a request without waiting for anything: a request in flight, its reply to come by
    // receiveMemory() or receive() in the order the requests went.
    void post(const std::string& payload);
    // The next reply that is not a stop reply nor console output, as a memory read's answer
    // decoded straight into
    // `out` (see decodeHexInto; `out` may be written to whatever the answer). Waits at most
    // the time-out.
    // Its acknowledgement goes out with the next packet sent, before the next wait for the
    // stub, or at flushAcknowledgements(), whichever comes first.
    HexReply receiveMemory(uint8_t* out, size_t capacity);
    void flushAcknowledgements();

    // No acknowledgements either way from now on: the stub answered OK to QStartNoAckMode.
    // A packet with a bad checksum then fails the connection (it cannot be asked for again).
    void setNoAck(bool on) { noAck_ = on; }
    bool noAck() const { return noAck_; }

    // The break byte (0x03), outside any packet.
    void sendBreak();

    bool open() const { return fd_ >= 0; }
    void close();
    // Ends the connection for `what`: the log's last line (see setLog), the connection closed,
    // and GdbError(what) thrown.
    [[noreturn]] void fail(const std::string& what);
    // A line of zqhost's own in the log, when there is one.
    void note(const std::string& text);

    // Packet helpers.
    static std::string frame(const std::string& payload);
    static std::string toHex(const std::string& bytes);
    // False on an odd length or a character that is not a hexadecimal digit.
    static bool fromHex(const std::string& hex, std::string& bytes);
    static bool isStopReply(const std::string& packet);
    static bool isError(const std::string& packet);
    // `O` and the hexadecimal digits of some text (not `OK`): what a guest wrote to the
    // stub's console.
    static bool isConsoleOutput(std::string_view packet);

  private:
    using Deadline = std::chrono::steady_clock::time_point;
    void send(const std::string& payload, Deadline deadline);
    std::string receive(Deadline deadline);
    // The next whole packet with a good checksum (one with a bad one refused and waited for
    // again, a few times); its data lies in the buffer until the next fill().
    PacketFrame nextPacket(Deadline deadline);
    void acknowledge(Deadline deadline);
    static std::string overlong();
    int readByte(Deadline deadline);  // -1: time-out
    // More bytes from the socket after those buffered; false at the deadline.
    bool fill(Deadline deadline);
    // The bytes, after any acknowledgements still owed.
    void writeAll(const std::string& text, Deadline deadline);

    int fd_ = -1;
    Milliseconds timeout_ = kDefaultTimeout;
    GdbLog* log_ = nullptr;
    // What the socket gave: [bufferAt_, bufferEnd_) is still to be taken. Its room past the
    // end is never cleared: recv() writes there straight.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferRoom_ = 0;
    size_t bufferEnd_ = 0;
    size_t bufferAt_ = 0;
    bool noAck_ = false;
    size_t pendingAcks_ = 0;  // acknowledgements owed, not yet sent
};

}  // namespace zqhost
