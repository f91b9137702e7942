// The terminal's modes, switched off and on from signal handlers. While a guard exists, the
// first SIGINT, SIGTERM or SIGHUP asks zqhost to end (host/common/ending.h: a notice for the
// input loop, which ends the session and gives the terminal back on its way out); a second one,
// and the signals that end the process at once (SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE),
// first give the terminal back (and run the owner's release hook), then take their default
// course; SIGTSTP stops the process with the terminal given back and brings the
// modes back when it continues; SIGCONT and SIGWINCH leave a notice for the input loop. An exit
// gives the terminal back too.
//
// Everything the handlers touch is prepared here beforehand: they use only async-signal-safe
// calls (write, tcsetattr, dup2 ...), never curses.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string_view>

namespace zqhost {

class SignalGuard {
  public:
    // The guard of terminal `fd`, whose settings were `original`, with the handlers installed;
    // nullptr when its notice pipe cannot be made. Only one may exist at a time.
    static std::unique_ptr<SignalGuard> install(int fd, const termios& original);
    // Whether a guard exists.
    static bool inUse();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // The modes as they have just been entered (the terminal's settings now, and the bytes
    // that enter and leave them): from here on the terminal counts as in them.
    void entered(std::string_view enter, std::string_view leave);
    bool active() const { return active_ != 0; }
    // The terminal counts as out of the modes (its owner has left them itself).
    void left() { active_ = 0; }
    // Out of the modes at once: the leave bytes, the original settings, pending input dropped.
    void leave();
    // The original settings back and pending input dropped, in the modes or not.
    void restore();
    // Called, after the terminal is given back, on every ending signal and at exit: from a
    // signal handler, so it may do only what is async-signal-safe, and it must not throw.
    // The guard knows nothing of what it releases; null: nothing.
    using ReleaseHook = void (*)(void* context) noexcept;
    void onRelease(ReleaseHook hook, void* context) {
        releaseContext_ = context;
        releaseHook_ = hook;
    }
    // The previous handlers back. Safe to call again.
    void removeHandlers();

    // Readable when notices wait.
    int noticeFd() const { return wakeRead_; }
    struct Notices {
        bool any = false;
        bool continued = false;  // after a stop
    };
    Notices takeNotices();

  private:
    SignalGuard() = default;
    void enter();
    void notify(char what);
    void runReleaseHook() const {
        if (releaseHook_) releaseHook_(releaseContext_);
    }
    static void onEnding(int signal);
    // SIGINT, SIGTERM and SIGHUP: a request to end the first time.
    static bool asksToEnd(int signal);
    // SIGTSTP's handler as installed (and put back after each stop).
    static struct sigaction stopAction();
    static void onStop(int);
    static void onContinue(int);
    static void onResize(int);
    static void atExit();

    static constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,
                                             SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
    static constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

    int fd_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    termios original_{};
    termios raw_{};
    char enter_[512] = {};  // alternate screen, then the modes
    size_t enterLength_ = 0;
    char leave_[512] = {};  // the modes off, cursor on, main screen
    size_t leaveLength_ = 0;
    volatile sig_atomic_t active_ = 0;  // the terminal is in the modes
    ReleaseHook releaseHook_ = nullptr;
    void* releaseContext_ = nullptr;
    struct sigaction previous_[std::size(kEndingSignals) + std::size(kOtherSignals)] = {};
};

}  // namespace zqhost
