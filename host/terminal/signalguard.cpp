#include "host/terminal/signalguard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/common/fd.h"

namespace zqhost {
namespace {

// The guard the handlers act for; one at a time.
SignalGuard* current = nullptr;

void append(char* buffer, size_t& length, size_t size, std::string_view text) {
    if (length + text.size() >= size) return;
    std::memcpy(buffer + length, text.data(), text.size());
    length += text.size();
}

}  // namespace

bool SignalGuard::inUse() {
    return current != nullptr;
}

std::unique_ptr<SignalGuard> SignalGuard::install(int fd, const termios& original) {
    if (current) return nullptr;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    std::unique_ptr<SignalGuard> guard(new SignalGuard);
    guard->fd_ = fd;
    guard->original_ = original;
    guard->wakeRead_ = wake[0];
    guard->wakeWrite_ = wake[1];
    current = guard.get();

    // Installed before curses starts, so that curses installs none of its own.
    size_t k = 0;
    for (int signal : kEndingSignals) {
        struct sigaction action = {};
        action.sa_handler = onEnding;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal, &action, &guard->previous_[k++]);
    }
    for (int signal : kOtherSignals) {
        struct sigaction action = {};
        action.sa_handler = signal == SIGTSTP ? onStop : signal == SIGCONT ? onContinue : onResize;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a wait in poll() returns to look at the notice at once.
        sigaction(signal, &action, &guard->previous_[k++]);
    }
    static bool atExitInstalled = false;
    if (!atExitInstalled) {
        std::atexit(atExit);
        atExitInstalled = true;
    }
    return guard;
}

SignalGuard::~SignalGuard() {
    removeHandlers();
    if (current == this) current = nullptr;
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void SignalGuard::removeHandlers() {
    size_t k = 0;
    for (int signal : kEndingSignals) sigaction(signal, &previous_[k++], nullptr);
    for (int signal : kOtherSignals) sigaction(signal, &previous_[k++], nullptr);
}

void SignalGuard::entered(std::string_view enter, std::string_view leave) {
    tcgetattr(fd_, &raw_);
    enterLength_ = leaveLength_ = 0;
    append(enter_, enterLength_, sizeof enter_, enter);
    append(leave_, leaveLength_, sizeof leave_, leave);
    active_ = 1;
}

void SignalGuard::leave() {
    if (!active_) return;
    active_ = 0;
    writeAll(fd_, leave_, leaveLength_);
    restore();
}

void SignalGuard::restore() {
    tcsetattr(fd_, TCSADRAIN, &original_);
    tcflush(fd_, TCIFLUSH);
}

void SignalGuard::enter() {
    if (active_) return;
    tcsetattr(fd_, TCSADRAIN, &raw_);
    writeAll(fd_, enter_, enterLength_);
    active_ = 1;
}

void SignalGuard::notify(char what) {
    if (wakeWrite_ >= 0) [[maybe_unused]]
        auto n = ::write(wakeWrite_, &what, 1);
}

SignalGuard::Notices SignalGuard::takeNotices() {
    Notices notices;
    char bytes[64];
    ssize_t n;
    while ((n = ::read(wakeRead_, bytes, sizeof bytes)) > 0) {
        notices.any = true;
        for (ssize_t i = 0; i < n; ++i) notices.continued |= bytes[i] == 'C';
    }
    return notices;
}

void SignalGuard::onEnding(int signal) {
    if (current) {
        current->leave();
        current->runReleaseHook();
    }
    // The handler was reset to the default action: this ends the process as the signal would
    // have (for a fault, with the same core dump).
    raise(signal);
}

void SignalGuard::onStop(int) {
    int savedErrno = errno;
    if (current) current->leave();
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    raise(SIGTSTP);  // stopped here until continued
    struct sigaction again = {};
    again.sa_handler = onStop;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    if (current) {
        current->enter();
        current->notify('C');
    }
    errno = savedErrno;
}

void SignalGuard::onContinue(int) {
    int savedErrno = errno;
    if (current) {
        // Stopped by SIGSTOP the terminal kept the modes, but the shell may have reset the line
        // discipline; after SIGTSTP everything comes back.
        if (current->active_)
            tcsetattr(current->fd_, TCSADRAIN, &current->raw_);
        else
            current->enter();
        current->notify('C');
    }
    errno = savedErrno;
}

void SignalGuard::onResize(int) {
    int savedErrno = errno;
    if (current) current->notify('W');
    errno = savedErrno;
}

void SignalGuard::atExit() {
    if (!current) return;
    current->leave();
    current->runReleaseHook();
}

}  // namespace zqhost
