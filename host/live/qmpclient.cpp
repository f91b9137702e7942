/*
 * Talks QMP, one JSON message a line, with a monitor over a unix or TCP socket. connect() opens
 * the socket and runs the handshake; execute() and tryExecute() then send one command at a time
 * and wait for the answer with its id. Bytes pass from fill() into buffer_, takeLine() cuts lines
 * off it and parse() checks them. Events may come at any moment, so answer() and pollEvents() both
 * hand them to keepEvent(), which queues stops and resumes until takeEvent(). A broken peer or an
 * overdue answer ends in fail(), which closes the socket and throws GdbError.
 */
#include "host/live/qmpclient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/common/peertext.h"
#include "host/live/gdbclient.h"
#include "host/live/gdblog.h"

namespace zqhost {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A passed deadline must give 0, since poll() takes a negative timeout as no limit.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

int connectUnix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw GdbError("--qmp: the socket path is too long (" + std::to_string(path.size()) +
                       " bytes, at most " + std::to_string(sizeof address.sun_path - 1) + ")");
    std::memcpy(address.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw GdbError(std::string("cannot make a socket: ") + std::strerror(errno));
    // A unix socket's connect is answered at once: a listener's backlog or a refusal.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        // Taken before close(), which may change errno.
        std::string why = std::strerror(errno);
        ::close(fd);
        throw GdbError("cannot connect to the QMP monitor at " + path + ": " + why);
    }
    return fd;
}

// The deepest nesting of `line`'s arrays and objects, strings passed over.
int depthOf(const std::string& line) {
    int depth = 0, most = 0;
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (inString) {
            // An escape hides the next character, so an escaped quote does not end the string.
            // {"a":["]"]} gives 2: the bracket in quotes is not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            most = std::max(most, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return most;
}

}  // namespace

bool qmpAddressIsPath(const std::string& address) {
    return address.find('/') != std::string::npos || !isHostAndPort(address);
}

QmpClient QmpClient::connect(const std::string& address, Milliseconds timeout, GdbLog* log) {
    int fd = qmpAddressIsPath(address) ? connectUnix(address)
                                       : connectTcp(address, timeout, "the QMP monitor");
    QmpClient client(fd, timeout, log);
    client.note("connected to " + address);
    client.handshake();
    return client;
}

QmpClient::QmpClient(int fd, Milliseconds timeout, GdbLog* log)
    : fd_(fd), timeout_(timeout), log_(log) {}

QmpClient::QmpClient(QmpClient&& other) noexcept
    : fd_(other.fd_),
      timeout_(other.timeout_),
      log_(other.log_),
      buffer_(std::move(other.buffer_)),
      events_(std::move(other.events_)),
      nextId_(other.nextId_) {
    // Otherwise the moved-from client's destructor would close the socket this one now uses.
    other.fd_ = -1;
}

QmpClient::~QmpClient() {
    close();
}

void QmpClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Gives the connection up on every failure: after a timeout, for instance, a late answer would
// otherwise be met by the next command. It does not return, which its callers rely on.
void QmpClient::fail(const std::string& what) {
    if (log_ && fd_ >= 0) log_->note(what);
    close();
    throw GdbError(what);
}

void QmpClient::note(const std::string& text) {
    if (log_) log_->note(text);
}

void QmpClient::handshake() {
    // The greeting has neither an id nor an event name, so it is read here and not through
    // answer(). QMP accepts no other command before qmp_capabilities, which runs under a timeout
    // of its own.
    auto deadline = Clock::now() + timeout_;
    nlohmann::json greeting;
    if (!nextLine(deadline, greeting))
        fail("the QMP monitor sent no greeting within " + std::to_string(timeout_.count()) + " ms");
    if (!greeting.contains("QMP"))
        fail("the peer is not a QMP monitor (its first line has no \"QMP\" greeting)");
    execute("qmp_capabilities");
}

// Waits for input and appends at most `most` bytes to buffer_. False means that nothing came in
// time, poll() failed or the socket is closed already; true does not promise new bytes, so callers
// look again. `most` must not be 0, as recv() would then return 0 and pass for a closed
// connection.
bool QmpClient::fill(Clock::time_point deadline, size_t most) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, msLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, most), 0);
    if (n == 0) fail("the QMP monitor closed the connection");
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return true;
        fail(std::string("cannot read from the QMP monitor: ") + std::strerror(errno));
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

bool QmpClient::takeLine(std::string& line) {
    size_t end = buffer_.find('\n');
    if (end == std::string::npos) {
        // Checked while the line is still unfinished, or a peer that never ends it would make the
        // buffer grow without bound.
        if (buffer_.size() > kMaxLineBytes)
            fail("the QMP monitor sent a line longer than " + std::to_string(kMaxLineBytes) +
                 " bytes");
        return false;
    }
    if (end > kMaxLineBytes)
        fail("the QMP monitor sent a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    line.assign(buffer_, 0, end);
    buffer_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (log_) log_->receivedMessage(line);
    return true;
}

nlohmann::json QmpClient::parse(const std::string& line) {
    // Depth is measured before the parser builds anything. The parse itself reports bad JSON by a
    // discarded value, not an exception, so that too ends in fail().
    if (depthOf(line) > kMaxDepth) fail("the QMP monitor sent JSON nested too deep");
    nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        fail("the QMP monitor sent something that is not a JSON object: " + peerText(line));
    return message;
}

bool QmpClient::nextLine(Clock::time_point deadline, nlohmann::json& message) {
    std::string line;
    while (!takeLine(line)) {
        if (!fill(deadline, kMaxLineBytes)) return false;
    }
    message = parse(line);
    return true;
}

bool QmpClient::keepEvent(const nlohmann::json& message) {
    auto name = message.find("event");
    if (name == message.end()) return false;
    if (!name->is_string()) fail("the QMP monitor sent an event without a name");
    if (*name == "STOP") {
        events_.push_back(Event::Stop);
    } else if (*name == "RESUME") {
        // A stop followed by a resume is over before it was looked at; runs in a row are one.
        if (!events_.empty() && events_.back() == Event::Stop) events_.pop_back();
        // Resume, Stop, then RESUME leaves a single Resume: the Stop is taken off above and the
        // earlier Resume is enough. On an empty queue, STOP and RESUME leave one Resume as well.
        if (events_.empty() || events_.back() != Event::Resume) events_.push_back(Event::Resume);
    } else if (*name == "SHUTDOWN") {
        fail("the guest shut down (QMP's SHUTDOWN event)");
    }
    return true;
}

void QmpClient::writeLine(const std::string& line, Clock::time_point deadline) {
    if (fd_ < 0) throw GdbError("the QMP monitor is not connected");
    if (log_) log_->sentMessage(line);
    std::string bytes = line + "\r\n";
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_DONTWAIT keeps a full socket from blocking past the deadline, leaving the wait to
        // poll() below; MSG_NOSIGNAL makes a peer that is gone an error here instead of a SIGPIPE,
        // which by default ends the process.
        ssize_t n =
            ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            fail(std::string("cannot write to the QMP monitor: ") + std::strerror(errno));
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, msLeft(deadline)) == 0)
            fail("the QMP monitor took nothing within " + std::to_string(timeout_.count()) + " ms");
    }
}

nlohmann::json QmpClient::answer(const std::string& command, uint64_t id,
                                 Clock::time_point deadline) {
    for (;;) {
        nlohmann::json message;
        if (!nextLine(deadline, message))
            fail("the QMP monitor did not answer " + command + " within " +
                 std::to_string(timeout_.count()) + " ms");
        if (keepEvent(message)) continue;
        auto answerId = message.find("id");
        if (answerId == message.end() || *answerId != id)
            fail("the QMP monitor sent an answer nothing asked for: " + peerText(message.dump()));
        if (!message.contains("error") && !message.contains("return"))
            fail("the QMP monitor's answer to " + command + " has no \"return\"");
        return message;
    }
}

// Nullopt is the monitor's refusal, with `error` set, and leaves the connection open; a failure of
// the connection throws.
std::optional<nlohmann::json> QmpClient::tryExecute(const std::string& command,
                                                    const nlohmann::json& arguments,
                                                    std::string& error) {
    auto deadline = Clock::now() + timeout_;
    uint64_t id = nextId_++;
    nlohmann::json request = {{"execute", command}, {"id", id}};
    if (!arguments.is_null()) request["arguments"] = arguments;
    writeLine(request.dump(), deadline);
    nlohmann::json message = answer(command, id, deadline);
    if (auto e = message.find("error"); e != message.end()) {
        error = e->is_object() && e->contains("desc") && (*e)["desc"].is_string()
                    ? (*e)["desc"].get<std::string>()
                    : e->dump();
        return std::nullopt;
    }
    return message["return"];
}

nlohmann::json QmpClient::execute(const std::string& command, const nlohmann::json& arguments) {
    std::string error;
    std::optional<nlohmann::json> value = tryExecute(command, arguments, error);
    // A refusal closes the connection here, so a command that may be refused belongs in
    // tryExecute().
    if (!value) fail("the QMP monitor refused " + command + ": " + peerText(error, 120));
    return *value;
}

std::string QmpClient::human(const std::string& commandLine, size_t limit) {
    nlohmann::json text = execute("human-monitor-command", {{"command-line", commandLine}});
    if (!text.is_string()) fail("the QMP monitor's answer to \"" + commandLine + "\" is not text");
    if (text.get_ref<const std::string&>().size() > limit)
        fail("the QMP monitor's answer to \"" + commandLine + "\" is longer than " +
             std::to_string(limit) + " bytes");
    return text.get<std::string>();
}

// Handles what has arrived without waiting for more. No command is pending, so anything but an
// event is an error.
void QmpClient::pollEvents() {
    size_t taken = 0;
    std::string line;
    for (;;) {
        while (takeLine(line)) {
            nlohmann::json message = parse(line);
            if (!keepEvent(message))
                fail("the QMP monitor sent an answer nothing asked for: " +
                     peerText(message.dump()));
        }
        // Tested after the lines are taken, so whole lines already read are handled first. It
        // bounds one look when events keep streaming in, and keeps the size passed to fill() above
        // 0.
        if (taken >= kMaxEventBytesPerLook) return;
        size_t before = buffer_.size();
        if (!fill(Clock::now(), kMaxEventBytesPerLook - taken)) return;
        taken += buffer_.size() - before;
    }
}

bool QmpClient::waitEvents(Milliseconds wait) {
    // A line left in buffer_ by an earlier read would not wake poll(), so it is looked for first.
    // A true result does not mean that an event was kept.
    if (buffer_.find('\n') == std::string::npos && !fill(Clock::now() + wait, kMaxLineBytes))
        return false;
    pollEvents();
    return true;
}

bool QmpClient::takeEvent(Event& event) {
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

bool QmpClient::resumeKept() const {
    // Only looks; the events stay queued for takeEvent().
    for (Event e : events_)
        if (e == Event::Resume) return true;
    return false;
}

}  // namespace zqhost
