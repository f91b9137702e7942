// How zqhost ends when asked to from outside: the first SIGINT, SIGTERM or SIGHUP is a
// request to end (what runs stops at its next look, the guest is let go, the status is
// 128 + the signal), a second one during that ends the process at once. Whatever ends zqhost,
// the clean-up on the way out (the live PC's breakpoints taken back, the guest let go) has one
// deadline in all, from the request or from the start of the clean-up, whichever comes first.
//
// The clean-up registered here is also what the paths that cannot unwind run before they end
// the process (the plug-in on the stack: a script's failure inside a window of its own).
#pragma once

#include <chrono>
#include <functional>

namespace zqhost::ending {

using Clock = std::chrono::steady_clock;

// The whole clean-up's time, waits for the guest's stub included.
inline constexpr std::chrono::milliseconds kCleanupTime{5000};

// The handlers of SIGINT, SIGTERM and SIGHUP (left alone where the signal is ignored, as
// under nohup): the first signal asks to end, a second one ends the process at once with its
// default action. Call once, before anything that waits.
void installHandlers();

// Thrown by what stops at a request to end (the script's next command), caught where the run
// ends; never through the plug-in.
struct Requested {};

// From a signal handler (async-signal-safe): true for the first request, false when one was
// made already (the caller then ends the process itself).
bool request(int signal) noexcept;
// Whether zqhost was asked to end, and by which signal (0: not asked).
bool requested() noexcept;
int signal() noexcept;

// The deadline of a clean-up that starts now: the request's, when one was made, else
// kCleanupTime from now.
Clock::time_point cleanupDeadline() noexcept;
// The time left until `deadline`, zero once it has passed.
std::chrono::milliseconds timeLeft(Clock::time_point deadline) noexcept;

// The exit status for `status` once a request to end is taken into account: 128 + signal.
int status(int status) noexcept;
// Ends the process now with every stream flushed: by the requested signal when there was
// one (its default action), else with `status`. Runs nothing else: for the paths that
// cannot unwind, after runCleanup().
[[noreturn]] void exitNow(int status) noexcept;

// The one clean-up to run on a way out that cannot unwind. Registered by its owner for as
// long as the owner lives; one at a time.
class Cleanup {
  public:
    explicit Cleanup(std::function<void()> run);
    ~Cleanup();
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;

  private:
    friend void runCleanup() noexcept;
    std::function<void()> run_;
};
// Runs the registered clean-up (once; never throws).
void runCleanup() noexcept;

// For tests in one process: forgets the request.
void resetForTest() noexcept;

}  // namespace zqhost::ending
