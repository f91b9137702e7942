#include "host/common/ending.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zqhost::ending {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Both are written from a signal handler: lock-free atomics only.
std::atomic<int> requestedSignal{0};
// The request's deadline as a count of the steady clock's ticks; 0: not set.
std::atomic<Clock::rep> deadlineTicks{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<Clock::rep>::is_always_lock_free);

Cleanup* registered = nullptr;

void onSignal(int signal) {
    if (request(signal)) return;
    // The second: at once, as the signal would have ended the process without zqhost.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace

void installHandlers() {
    for (int s : kSignals) {
        struct sigaction now = {};
        sigaction(s, nullptr, &now);
        if (now.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Waits in poll() come back with EINTR all the same and look at the request; reads
        // and writes of files go on.
        action.sa_flags = SA_RESTART;
        sigaction(s, &action, nullptr);
    }
}

bool request(int signal) noexcept {
    int none = 0;
    if (!requestedSignal.compare_exchange_strong(none, signal)) return false;
    // clock_gettime, under steady_clock::now(), is async-signal-safe.
    deadlineTicks = (Clock::now() + kCleanupTime).time_since_epoch().count();
    return true;
}

bool requested() noexcept {
    return requestedSignal.load() != 0;
}

int signal() noexcept {
    return requestedSignal.load();
}

Clock::time_point cleanupDeadline() noexcept {
    Clock::rep ticks = deadlineTicks.load();
    if (ticks == 0 || !requested()) return Clock::now() + kCleanupTime;
    return Clock::time_point(Clock::duration(ticks));
}

std::chrono::milliseconds timeLeft(Clock::time_point deadline) noexcept {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

int status(int status) noexcept {
    int s = signal();
    return s != 0 ? 128 + s : status;
}

void exitNow(int status) noexcept {
    std::fflush(nullptr);
    if (int s = signal(); s != 0) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, s);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(s);
        status = 128 + s;
    }
    std::_Exit(status);
}

Cleanup::Cleanup(std::function<void()> run) : run_(std::move(run)) {
    registered = this;
}

Cleanup::~Cleanup() {
    if (registered == this) registered = nullptr;
}

void runCleanup() noexcept {
    Cleanup* cleanup = registered;
    registered = nullptr;
    if (!cleanup) return;
    try {
        cleanup->run_();
    } catch (...) {
        // Ending anyway: the clean-up says its own failures.
    }
}

void resetForTest() noexcept {
    requestedSignal = 0;
    deadlineTicks = 0;
}

}  // namespace zqhost::ending
