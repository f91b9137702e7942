// The signal guard and the standard-error capture on a pseudo-terminal, each case in a child
// process of its own (a guard is one per process, and the ending signals end it): on every way
// out the terminal gets its leave bytes first and the owner's release hook runs after them;
// what is written to a captured standard error reaches the terminal only when it is released.
// Then the guard's other promises, on a terminal in raw mode: the settings it was given come
// back, a stop gives the terminal back and a continue brings the modes back, and a resize is a
// notice of its own.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "host/common/ending.h"
#include "host/terminal/signalguard.h"
#include "host/terminal/stderrcapture.h"
#include "tests/support/cases.h"

namespace zqhost {
namespace {

// A pseudo-terminal: the master end, read by the test, and the slave end, opened before the
// child is forked so that the master never sees it closed before the child is done with it.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        closeSlave();
        if (master >= 0) ::close(master);
    }
    // The parent's copy, once the child has its own.
    void closeSlave() {
        if (slave >= 0) ::close(slave);
        slave = -1;
    }
    bool ok() const { return slave >= 0; }
};

// What the master end receives until the slave end is closed by all (or 5 seconds pass).
std::string drain(int master) {
    std::string text;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        char buffer[256];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once no slave is open
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// The child's status: the signal that ended it as 128 + signal, else its exit status.
int waitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

struct WayOutRow {
    const char* name;
    int signal;  // 0: exit()
    int status;
    // SIGINT, SIGTERM and SIGHUP: the first only asks zqhost to end, with the terminal kept
    // in the modes; the second ends the process.
    bool asksFirst = false;
};

class SignalGuardWayOut : public ::testing::TestWithParam<WayOutRow> {};

TEST_P(SignalGuardWayOut, EveryWayOutGivesTheTerminalBackThenRunsTheReleaseHook) {
    const WayOutRow& c = GetParam();
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal: " << std::strerror(errno);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nothing of the test framework runs here; every failure is an exit status.
        int fd = pty.slave;
        termios original{};
        if (tcgetattr(fd, &original) != 0) _exit(90);
        rlimit noCore{0, 0};  // the default action of most of them would leave a core file
        setrlimit(RLIMIT_CORE, &noCore);
        auto guard = SignalGuard::install(fd, original);
        if (!guard) _exit(91);
        static int ttyFd = fd;
        guard->entered("<enter>", "<leave>");
        guard->onRelease(
            [](void* text) noexcept {
                auto* hook = static_cast<const char*>(text);
                [[maybe_unused]] auto n = ::write(ttyFd, hook, std::strlen(hook));
            },
            const_cast<char*>("<hook>"));
        if (c.asksFirst) {
            ::raise(c.signal);
            if (!ending::requested() || ending::signal() != c.signal || !guard->active()) _exit(93);
        }
        if (c.signal != 0) ::raise(c.signal);
        std::exit(7);  // the guard is still installed: atexit gives the terminal back
    }
    pty.closeSlave();
    std::string seen = drain(pty.master);
    EXPECT_EQ(waitFor(child), c.status) << c.name;
    EXPECT_EQ(seen, "<leave><hook>") << c.name;
}

const WayOutRow kWaysOut[] = {
    {"SIGTERM", SIGTERM, 128 + SIGTERM, true},
    {"SIGINT", SIGINT, 128 + SIGINT, true},
    {"SIGHUP", SIGHUP, 128 + SIGHUP, true},
    {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
    {"SIGABRT", SIGABRT, 128 + SIGABRT},
    {"SIGSEGV", SIGSEGV, 128 + SIGSEGV},
    {"SIGBUS", SIGBUS, 128 + SIGBUS},
    {"SIGFPE", SIGFPE, 128 + SIGFPE},
    {"exit", 0, 7},
};

INSTANTIATE_TEST_SUITE_P(Rows, SignalGuardWayOut, ::testing::ValuesIn(kWaysOut), zqtest::RowName{});

TEST(SignalGuardTest, ASecondGuardIsRefusedAndTheFirstOneLeavesOnlyOnce) {
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal: " << std::strerror(errno);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = pty.slave;
        termios original{};
        if (tcgetattr(fd, &original) != 0) _exit(90);
        auto guard = SignalGuard::install(fd, original);
        if (!guard || !SignalGuard::inUse()) _exit(91);
        if (SignalGuard::install(fd, original)) _exit(92);
        guard->entered("", "<leave>");
        guard->leave();
        guard->leave();  // already out of the modes
        guard.reset();
        if (SignalGuard::inUse()) _exit(93);
        std::exit(0);  // no guard any more: nothing more is written
    }
    pty.closeSlave();
    std::string seen = drain(pty.master);
    EXPECT_EQ(waitFor(child), 0);
    EXPECT_EQ(seen, "<leave>");
}

TEST(StderrCaptureTest, WhatIsWrittenMeanwhileReachesTheTerminalOnRelease) {
    Pty pty;
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal: " << std::strerror(errno);
    int toChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toChild[1]);
        if (::dup2(pty.slave, STDERR_FILENO) < 0) _exit(90);
        {
            StderrCapture capture;
            [[maybe_unused]] auto n = ::write(STDERR_FILENO, "held back", 9);
            // The test has looked at the terminal meanwhile.
            char go = 0;
            if (::read(toChild[0], &go, 1) != 1) _exit(91);
            capture.release();
            capture.release();  // once only
            n = ::write(STDERR_FILENO, "|after", 6);
        }
        _exit(0);
    }
    ::close(toChild[0]);
    pty.closeSlave();
    pollfd p{pty.master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "the captured text reached the terminal early";
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    ::close(toChild[1]);
    std::string seen = drain(pty.master);
    EXPECT_EQ(waitFor(child), 0);
    EXPECT_EQ(seen, "held back|after");
}

constexpr char kEnter[] = "<enter>";
constexpr char kLeave[] = "<leave>";

// The bytes waiting on `fd`, read until it has been quiet for `quietMs`.
std::string readAvailable(int fd, int quietMs = 100) {
    std::string out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN)) return out;
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return out;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// The pseudo-terminal kept open on both ends by the test, so that its settings can be looked
// at after the child, in raw mode, has given it back; and a pipe for the child's markers.
class SignalGuardOnATerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        pty_ = std::make_unique<Pty>();
        ASSERT_TRUE(pty_->ok()) << "no pseudo-terminal: " << std::strerror(errno);
        master_ = pty_->master;
        terminal_ = pty_->slave;
        // No output processing, so that the bytes on the master side are the ones written.
        termios settings{};
        ASSERT_EQ(tcgetattr(terminal_, &settings), 0);
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        settings.c_lflag |= ICANON | ECHO;
        ASSERT_EQ(tcsetattr(terminal_, TCSANOW, &settings), 0);
        ASSERT_EQ(tcgetattr(terminal_, &cooked_), 0);
        ASSERT_EQ(pipe(markers_), 0);
    }
    void TearDown() override {
        pty_.reset();
        for (int fd : markers_)
            if (fd >= 0) ::close(fd);
        markers_[0] = markers_[1] = -1;
    }

    // The child: its own process group (so that the stop signal is not discarded as sent to an
    // orphaned group), no core files, the guard on the terminal with the release hook writing
    // 'R' to the marker pipe, the terminal in raw mode with the enter and leave bytes known
    // when `inModes`; then `body`. Returns the child's id.
    pid_t spawn(bool inModes, const std::function<void(SignalGuard&)>& body) {
        pid_t pid = fork();
        if (pid != 0) {
            ::close(markers_[1]);
            markers_[1] = -1;
            return pid;
        }
        setpgid(0, 0);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        ::close(markers_[0]);
        static int markerFd;
        markerFd = markers_[1];
        auto guard = SignalGuard::install(terminal_, cooked_);
        if (!guard) _exit(90);
        guard->onRelease(
            [](void*) noexcept { [[maybe_unused]] auto n = ::write(markerFd, "R", 1); }, nullptr);
        if (inModes) {
            termios raw = cooked_;
            cfmakeraw(&raw);
            tcsetattr(terminal_, TCSANOW, &raw);
            guard->entered(kEnter, kLeave);
        }
        body(*guard);
        _exit(91);  // the body ends the child itself
    }
    void mark(const char* what) { [[maybe_unused]] auto n = ::write(markers_[1], what, 1); }
    std::string markers() { return readAvailable(markers_[0]); }
    bool terminalCooked() {
        termios now{};
        EXPECT_EQ(tcgetattr(terminal_, &now), 0);
        return (now.c_lflag & ICANON) && (now.c_lflag & ECHO);
    }

    std::unique_ptr<Pty> pty_;
    int master_ = -1, terminal_ = -1;
    int markers_[2] = {-1, -1};
    termios cooked_{};
};

enum class GuardState { InTheModes, NeverEntered, LeftByItsOwner };

struct EndingRow {
    const char* name;
    GuardState state;
    int signal;
    const char* output;
};

class SignalGuardEnding : public SignalGuardOnATerminal,
                          public ::testing::WithParamInterface<EndingRow> {};

// The hook runs whether the terminal is in the modes or not; the leave bytes and the original
// settings come only when it is.
TEST_P(SignalGuardEnding, AnEndingSignalRestoresTheSettingsOnlyFromTheModes) {
    const EndingRow& c = GetParam();
    pid_t child = spawn(c.state != GuardState::NeverEntered, [&c](SignalGuard& guard) {
        if (c.state == GuardState::LeftByItsOwner) {
            guard.leave();
            if (guard.active()) _exit(92);
        }
        // SIGTERM's first coming only asks to end; its second ends the process.
        if (c.signal == SIGTERM) raise(c.signal);
        raise(c.signal);
    });
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(markers(), "R");
    EXPECT_EQ(readAvailable(master_), c.output);
    EXPECT_TRUE(terminalCooked());
}

const EndingRow kEndings[] = {
    {"InTheModesSIGTERM", GuardState::InTheModes, SIGTERM, kLeave},
    {"InTheModesSIGSEGV", GuardState::InTheModes, SIGSEGV, kLeave},
    {"NeverEnteredSIGTERM", GuardState::NeverEntered, SIGTERM, ""},
    {"NeverEnteredSIGSEGV", GuardState::NeverEntered, SIGSEGV, ""},
    // Left once by its owner: not left again.
    {"LeftByItsOwnerSIGTERM", GuardState::LeftByItsOwner, SIGTERM, kLeave},
};

INSTANTIATE_TEST_SUITE_P(Rows, SignalGuardEnding, ::testing::ValuesIn(kEndings), zqtest::RowName{});

TEST_F(SignalGuardOnATerminal, StoppingGivesTheTerminalBackAndContinuingBringsTheModesBack) {
    pid_t child = spawn(true, [this](SignalGuard& guard) {
        raise(SIGTSTP);
        // Continued: the notice is there, and the terminal is in the modes again.
        auto notices = guard.takeNotices();
        termios now{};
        tcgetattr(terminal_, &now);
        bool raw = !(now.c_lflag & ICANON) && !(now.c_lflag & ECHO);
        mark(notices.any && notices.continued ? "C" : "c");
        mark(guard.active() ? "A" : "a");
        mark(raw ? "W" : "w");
        _exit(0);
    });
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    // Stopped: the terminal is the shell's again, and nothing is released.
    EXPECT_EQ(readAvailable(master_), kLeave);
    EXPECT_TRUE(terminalCooked());
    EXPECT_EQ(markers(), "");

    ASSERT_EQ(kill(child, SIGCONT), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(markers(), "CAW");
    EXPECT_EQ(readAvailable(master_), kEnter);  // once, though two handlers run
}

// A stop that comes right after a continue, before the last stop's way back is over: the
// process stops with the terminal given back, every time, and continued the last time it is
// in the modes again. The gap between the two signals varies, so that the second stop lands
// anywhere in the way back.
TEST_F(SignalGuardOnATerminal, AStopRightAfterAContinueStopsWithTheTerminalGivenBack) {
    pid_t child = spawn(true, [this](SignalGuard&) {
        mark("G");  // the guard and the modes are set up
        for (;;) pause();
    });
    // A stop before that would find the terminal raw and the guard not yet told so.
    pollfd ready{markers_[0], POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the child did not start";
    char go = 0;
    ASSERT_EQ(::read(markers_[0], &go, 1), 1);
    ASSERT_EQ(go, 'G');
    int status = 0;
    auto stopped = [&] {
        return waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status) &&
               WSTOPSIG(status) == SIGTSTP;
    };
    ASSERT_EQ(kill(child, SIGTSTP), 0);
    ASSERT_TRUE(stopped()) << "status " << status;
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(kill(child, SIGCONT), 0);
        auto gap = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 40 * 5);
        while (std::chrono::steady_clock::now() < gap) {
        }
        ASSERT_EQ(kill(child, SIGTSTP), 0);
        ASSERT_TRUE(stopped()) << "round " << round << ", status " << status;
        ASSERT_TRUE(terminalCooked()) << "stopped in the modes in round " << round;
    }
    std::string output = readAvailable(master_);
    ASSERT_GE(output.size(), sizeof kLeave - 1);
    EXPECT_EQ(output.substr(output.size() - (sizeof kLeave - 1)), kLeave);
    ASSERT_EQ(kill(child, SIGCONT), 0);
    // Continued: in the modes again.
    bool raw = false;
    for (int wait = 0; wait < 200 && !raw; ++wait) {
        termios now{};
        ASSERT_EQ(tcgetattr(terminal_, &now), 0);
        raw = !(now.c_lflag & ICANON) && !(now.c_lflag & ECHO);
        if (!raw) usleep(5000);
    }
    EXPECT_TRUE(raw);
    EXPECT_EQ(readAvailable(master_), kEnter);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

TEST_F(SignalGuardOnATerminal, AResizeLeavesANoticeThatIsNotAContinue) {
    pid_t child = spawn(true, [this](SignalGuard& guard) {
        raise(SIGWINCH);
        pollfd p{guard.noticeFd(), POLLIN, 0};
        mark(::poll(&p, 1, 1000) == 1 ? "P" : "p");
        auto notices = guard.takeNotices();
        mark(notices.any ? "N" : "n");
        mark(notices.continued ? "C" : "c");
        mark(guard.takeNotices().any ? "N" : "n");  // taken once
        _exit(0);
    });
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(markers(), "PNcn");
    EXPECT_EQ(readAvailable(master_), "");
}

// The first SIGHUP (a terminal that went away) is a request to end for the input loop: a
// notice wakes it, the modes stay until the owner leaves them, nothing is released yet.
TEST_F(SignalGuardOnATerminal, TheFirstEndingSignalIsANoticeAndARequestToEnd) {
    pid_t child = spawn(true, [this](SignalGuard& guard) {
        raise(SIGHUP);
        pollfd p{guard.noticeFd(), POLLIN, 0};
        mark(::poll(&p, 1, 1000) == 1 ? "P" : "p");
        mark(guard.takeNotices().any ? "N" : "n");
        mark(ending::requested() && ending::signal() == SIGHUP ? "E" : "e");
        mark(guard.active() ? "A" : "a");
        _exit(0);
    });
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(markers(), "PNEA");
    EXPECT_EQ(readAvailable(master_), "");
}

TEST_F(SignalGuardOnATerminal, RemovedHandlersAreTheOnesBefore) {
    pid_t child = spawn(false, [this](SignalGuard& guard) {
        guard.removeHandlers();
        struct sigaction now = {};
        sigaction(SIGTERM, nullptr, &now);
        mark(now.sa_handler == SIG_DFL ? "D" : "d");
        sigaction(SIGTSTP, nullptr, &now);
        mark(now.sa_handler == SIG_DFL ? "D" : "d");
        guard.removeHandlers();  // again
        sigaction(SIGINT, nullptr, &now);
        mark(now.sa_handler == SIG_DFL ? "D" : "d");
        _exit(0);
    });
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(markers(), "DDD");
}

}  // namespace
}  // namespace zqhost
