// The client side of QEMU's QMP monitor over a stream socket (a unix socket or TCP): one JSON
// object a line each way, the greeting and `qmp_capabilities` first, every command with an id
// that its answer carries, and the events (`STOP`, `RESUME`) that come between the answers
// kept in order. Every wait has a deadline the monitor's traffic does not renew, a line has a
// bound, and whatever is not what QMP sends ends the connection with one line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/common/errors.h"

namespace zqhost {

class GdbLog;

class QmpClient {
  public:
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds kDefaultTimeout{5000};
    // The longest line taken: an `xp` of a few pages or `info registers` is well within it.
    static constexpr size_t kMaxLineBytes = size_t{4} << 20;
    // The deepest nesting of a line: QMP's answers nest a few levels.
    static constexpr int kMaxDepth = 32;
    // The most bytes read from the socket at one look for events (pollEvents), so that a
    // monitor that floods zqhost leaves the terminal its turn.
    static constexpr size_t kMaxEventBytesPerLook = size_t{64} << 10;

    enum class Event { Stop, Resume };

    // Connects to a unix socket's PATH or to HOST:PORT, reads the greeting and sends
    // `qmp_capabilities`. Throws GdbError.
    static QmpClient connect(const std::string& address, Milliseconds timeout,
                             GdbLog* log = nullptr);
    // Takes over a connected socket (a test's socketpair); handshake() next.
    explicit QmpClient(int fd, Milliseconds timeout = kDefaultTimeout, GdbLog* log = nullptr);
    QmpClient(QmpClient&& other) noexcept;
    QmpClient& operator=(QmpClient&&) = delete;
    QmpClient(const QmpClient&) = delete;
    ~QmpClient();

    // The greeting and `qmp_capabilities`. Throws GdbError.
    void handshake();
    void setTimeout(Milliseconds timeout) { timeout_ = timeout; }
    Milliseconds timeout() const { return timeout_; }

    // A command and its answer's `return` value, within the time-out in all; events that come
    // before the answer are kept. An `error` answer, an answer nothing asked for, a line that
    // is not a JSON object, silence and a closed socket fail the connection.
    nlohmann::json execute(const std::string& command,
                           const nlohmann::json& arguments = nlohmann::json());
    // execute(), but an `error` answer is nullopt (its text in `error`) and the connection stays.
    std::optional<nlohmann::json> tryExecute(const std::string& command,
                                             const nlohmann::json& arguments, std::string& error);
    // `human-monitor-command`: the monitor's text answer, at most `limit` bytes.
    std::string human(const std::string& commandLine, size_t limit = kMaxLineBytes);

    // Reads what has come without waiting (at most kMaxEventBytesPerLook); the events kept.
    void pollEvents();
    // Waits up to `wait` for a line; true when one came (an event kept, or anything else
    // failing the connection).
    bool waitEvents(Milliseconds wait);
    // The next event kept, in order. A STOP followed by a RESUME already kept is that stop
    // over: both go, and the RESUME stays.
    bool takeEvent(Event& event);
    // Whether a RESUME is kept (a stop being read is over).
    bool resumeKept() const;
    bool eventsKept() const { return !events_.empty(); }
    // Bytes from the socket not yet taken as lines.
    bool buffered() const { return !buffer_.empty(); }

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void close();
    [[noreturn]] void fail(const std::string& what);
    void note(const std::string& text);

  private:
    using Clock = std::chrono::steady_clock;
    // The next line, as JSON, within `deadline`; false at the deadline.
    bool nextLine(Clock::time_point deadline, nlohmann::json& message);
    // One more read from the socket (up to `most` bytes) within `deadline`; false at it.
    bool fill(Clock::time_point deadline, size_t most);
    // A whole line from the buffer, if there is one.
    bool takeLine(std::string& line);
    nlohmann::json parse(const std::string& line);
    // The answer to the request `id` (`command`), events before it kept.
    nlohmann::json answer(const std::string& command, uint64_t id, Clock::time_point deadline);
    // Keeps an event message; false when the message is not one.
    bool keepEvent(const nlohmann::json& message);
    void writeLine(const std::string& line, Clock::time_point deadline);

    int fd_ = -1;
    Milliseconds timeout_;
    GdbLog* log_ = nullptr;
    std::string buffer_;
    std::deque<Event> events_;
    uint64_t nextId_ = 1;
};

// Whether a --qmp address names a unix socket's path rather than HOST:PORT: a path holds a
// slash, or is not HOST:PORT.
bool qmpAddressIsPath(const std::string& address);

}  // namespace zqhost
