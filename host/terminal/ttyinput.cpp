/*
 * Collects raw terminal bytes in a buffer and hands them out as decoded events. read() polls the
 * terminal together with the notice descriptor and an optional peer, appends what arrived and
 * stamps the time; decode() then takes events off the front of the buffer. One read can bring
 * several events, so decode() has to be called until it returns nothing. When it stops at an
 * unfinished sequence, the time stamp tells how long to wait before calling it with the delay
 * over.
 */
#include "host/terminal/ttyinput.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/common/fd.h"

namespace zqhost {
namespace {

int milliseconds(TtyInput::Clock::time_point until) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - TtyInput::Clock::now());
    // Clamped at 0, since poll takes a negative timeout as waiting without limit.
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Whether `bytes` hold a cursor position report, ESC [ row ; column R.
bool answersPosition(const std::string& bytes) {
    for (size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 1)) {
        size_t i = at + 2;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
        // At least one digit or semicolon must precede the R. A report cut off at the end of the
        // bytes does not count yet; drain() searches again after appending more.
        if (i < bytes.size() && i > at + 2 && bytes[i] == 'R') return true;
    }
    return false;
}

}  // namespace

TtyInput::TtyInput(int fd, int noticeFd, std::function<void()> onNotice)
    : fd_(fd), noticeFd_(noticeFd), onNotice_(std::move(onNotice)) {}

bool TtyInput::read(int timeoutMs) {
    bool peerReady = false;
    return read(timeoutMs, -1, peerReady);
}

bool TtyInput::read(int timeoutMs, int peerFd, bool& peerReady) {
    pollfd fds[3] = {{fd_, POLLIN, 0}, {noticeFd_, POLLIN, 0}, {peerFd, POLLIN, 0}};
    int ready = ::poll(fds, peerFd >= 0 ? 3 : 2, timeoutMs);
    peerReady = ready > 0 && peerFd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR));
    if (ready < 0) {
        // A signal that interrupts the wait is not the end of the input; the caller just gets
        // false.
        if (errno != EINTR) ended_ = true;
        return false;
    }
    if (fds[1].revents & POLLIN) onNotice_();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            bytes_.append(buffer, static_cast<size_t>(n));
            lastBytes_ = Clock::now();
            return true;
        }
        // Zero bytes means end of file. EINTR and EAGAIN only mean nothing was read this time.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
    }
    return false;
}

std::optional<TermEvent> TtyInput::decode(bool delayOver) {
    incomplete_ = false;
    while (!bytes_.empty()) {
        DecodeResult r = decodeTerminalInput(bytes_, false);
        if (r.needMore) {
            if (!delayOver) {
                incomplete_ = true;
                return std::nullopt;
            }
            r = decodeTerminalInput(bytes_, true);
        }
        // At least one byte goes each time, so the loop ends even if the decoder reports none
        // consumed.
        bytes_.erase(0, std::max<size_t>(r.consumed, 1));
        if (r.event.kind == TermEvent::Kind::None) continue;
        return r.event;
    }
    return std::nullopt;
}

int TtyInput::delayLeftMs() const {
    return milliseconds(lastBytes_ + kEscapeDelay);
}

void TtyInput::drain(int fd, std::chrono::milliseconds timeout) {
    static constexpr char kAsk[] = "\x1b[6n";
    // The terminating NUL of the array is not part of the request.
    writeAll(fd, kAsk, sizeof kAsk - 1);
    auto until = Clock::now() + timeout;
    std::string seen;
    while (!answersPosition(seen)) {
        pollfd p{fd, POLLIN, 0};
        int left = milliseconds(until);
        // `until` is fixed before the loop, so input that keeps trickling in cannot extend the
        // total wait.
        if (left == 0 || ::poll(&p, 1, left) <= 0) break;
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace zqhost
