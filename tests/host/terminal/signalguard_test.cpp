// The signal guard and the standard-error capture on a pseudo-terminal, each case in a child
// process of its own (a guard is one per process, and the ending signals end it): on every way
// out the terminal gets its leave bytes first and the owner's release hook runs after them;
// what is written to a captured standard error reaches the terminal only when it is released.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/terminal/signalguard.h"
#include "host/terminal/stderrcapture.h"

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

TEST(SignalGuardTest, EveryWayOutGivesTheTerminalBackThenRunsTheReleaseHook) {
    struct Case {
        const char* name;
        int signal;  // 0: exit()
        int status;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGINT", SIGINT, 128 + SIGINT},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
        {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
        {"exit", 0, 7},
    };
    for (const auto& c : cases) {
        Pty pty;
        ASSERT_TRUE(pty.ok()) << "no pseudo-terminal: " << std::strerror(errno);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Nothing of the test framework runs here; every failure is an exit status.
            int fd = pty.slave;
            termios original{};
            if (tcgetattr(fd, &original) != 0) _exit(90);
            rlimit noCore{0, 0};  // SIGQUIT's default action would leave a core file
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
            if (c.signal != 0) ::raise(c.signal);
            std::exit(7);  // the guard is still installed: atexit gives the terminal back
        }
        pty.closeSlave();
        std::string seen = drain(pty.master);
        EXPECT_EQ(waitFor(child), c.status) << c.name;
        EXPECT_EQ(seen, "<leave><hook>") << c.name;
    }
}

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

}  // namespace
}  // namespace zqhost
