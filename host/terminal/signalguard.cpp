#include "host/terminal/signalguard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/common/ending.h"
#include "host/common/fd.h"

namespace zqhost {
namespace {

// The guard the handlers act for; one at a time.
SignalGuard* current = nullptr;

using sigaction_t = struct sigaction;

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
        // The signals that ask to end keep the handler for their second coming.
        // The flags are unsigned constants, the field an int.
        action.sa_flags =
            static_cast<int>(asksToEnd(signal) ? SA_NODEFER : SA_RESETHAND | SA_NODEFER);
        sigaction(signal, &action, &guard->previous_[k++]);
    }
    for (int signal : kOtherSignals) {
        struct sigaction action = signal == SIGTSTP ? stopAction() : sigaction_t{};
        if (signal != SIGTSTP) {
            action.sa_handler = signal == SIGCONT ? onContinue : onResize;
            sigemptyset(&action.sa_mask);
            // The stop's handler and the continue's never run inside each other: each would
            // find the terminal half switched.
            if (signal == SIGCONT) sigaddset(&action.sa_mask, SIGTSTP);
        }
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
    // The first request to end is the input loop's to act on, with the terminal kept: the
    // session ends as after F10 and the terminal is given back on the way. The handler stays
    // for the second one, which ends the process at once.
    if (asksToEnd(signal)) {
        if (ending::request(signal)) {
            if (current) current->notify('E');
            return;
        }
        struct sigaction fallBack = {};
        fallBack.sa_handler = SIG_DFL;
        sigemptyset(&fallBack.sa_mask);
        sigaction(signal, &fallBack, nullptr);
    }
    if (current) {
        current->leave();
        current->runReleaseHook();
    }
    // The handler was reset to the default action: this ends the process as the signal would
    // have (for a fault, with the same core dump).
    raise(signal);
}

bool SignalGuard::asksToEnd(int signal) {
    return signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
}

struct sigaction SignalGuard::stopAction() {
    struct sigaction action = {};
    action.sa_handler = onStop;
    // SIGTSTP itself is held while the handler runs, and SIGCONT too: the continue's handler
    // would switch the modes on while this one is still on its way back from the stop.
    // No SA_RESTART (for all three): a wait in poll() returns to look at the notice at once.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGCONT);
    return action;
}

// Race-free whatever comes in between: the default action and the mask are set before the
// terminal is given back, so that a SIGTSTP that comes from here on stops the process with the
// terminal given back; the way back holds SIGTSTP again before the handler returns to its
// place and before the modes come back, so that a stop that comes meanwhile waits for this
// handler to end and then runs one of its own. The terminal is given back once per stop.
void SignalGuard::onStop(int) {
    int savedErrno = errno;
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    if (current) current->leave();
    // A stop that came in between already stops the process here, the terminal given back.
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stopped here until continued
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    struct sigaction again = stopAction();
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
