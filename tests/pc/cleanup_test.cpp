// Every way zqhost ends leaves the guest as it was found: on the test guest in QEMU, path by
// path (a normal end, a script's error, a failed expect, a failure inside a window of the
// plug-in's, a bad --break, SIGTERM, SIGINT and SIGHUP headless and in a terminal), QEMU's
// monitor then says the guest runs and its tick counter moves, so no breakpoint or watchpoint of
// zqhost's is left in its idle loop (which runs all the time) and the stub let it go; and the
// multiprocess detach after a gdb. What QEMU does not show is in cleanup_stub_test.cpp.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/live/gdbclient.h"
#include "tests/pc/cleanup_support.h"
#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using zqtest::eventually;
using zqtest::kCleanupEnvironment;

std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

class GuestLetGo : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
        pc = std::make_unique<zqtest::QemuGuest>();
        ASSERT_TRUE(pc->ready());
        auto idle = pc->physicalWord(zqtest::guest::kIdleAddress);
        ASSERT_TRUE(idle) << "QEMU's monitor does not answer";
        // In the idle loop: a breakpoint left there stops the guest within microseconds.
        idleBreak = "8:" + hex8(*idle + 20);
    }
    std::vector<std::string> argv(const std::string& script, std::vector<std::string> extra = {}) {
        std::vector<std::string> a{
            ZQ_HOST_BINARY,     "--build",  std::to_string(GetParam()), "--gdb",
            pc->address(),      "--script", dir.write("s.zq", script),  "--snapshots",
            dir.path().string()};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    void expectLetGo() {
        std::string seen;
        EXPECT_TRUE(pc->runsFreely(seen)) << seen;
        // A fresh client's `c` does not stop at once at a point left behind.
        zqhost::GdbClient gdb = zqhost::GdbClient::connect(pc->address(), 5s);
        ASSERT_FALSE(gdb.request("?", true).empty());
        // QEMU tells a new client of the stop it made for it, unasked, too.
        while (gdb.packetWaiting(100ms)) gdb.receive();
        gdb.send("c");
        EXPECT_FALSE(gdb.packetWaiting(300ms)) << "the guest stopped at once";
        gdb.sendBreak();
        gdb.receive();
        if (gdb.request("D") != "OK") {
            EXPECT_EQ(gdb.request("D;01"), "OK");
        }
    }

    std::unique_ptr<zqtest::QemuGuest> pc;
    zqtest::TempDir dir;
    std::string idleBreak;
};

// A way to end, with a breakpoint (--break, in the idle loop) and a write watchpoint (on the
// tick counter) planted first.
struct EndRow {
    const char* name;
    const char* script;  // after the watch
    std::vector<std::string> options;
    int status;
    const char* err;  // what standard error says
};

const EndRow kEnds[] = {
    {"NormalEnd", "print regs\n", {}, 0, ""},
    // A folder that cannot be made: the snapshot fails as the script runs.
    {"ScriptErrorSnapshotIntoAFolderThatCannotBeMade",
     "snapshot shot\n",
     {"--snapshots", "/proc/no/such/folder"},
     2,
     "shot"},
    {"FailedExpect", "expect \"no such words\"\n", {}, 4, "no such words"},
    // The plug-in on the stack: the process ends without unwinding, the guest let go first.
    {"FailedExpectInsideAWindow",
     "key Ctrl-Enter Ctrl-S\nexpect \"no such words\"\n",
     {},
     4,
     "no such words"},
    {"CommandInsideAWindow",
     "key Ctrl-Enter Ctrl-S\nload \"x\" 1\n",
     {},
     2,
     "while it holds the screen"},
    {"BadBreakAtTheStart",
     "print regs\n",
     {"--break", "8:no_such_symbol"},
     2,
     "--break 8:no_such_symbol"},
};

class GuestLetGoAtEveryEnd : public GuestLetGo {};

TEST_P(GuestLetGoAtEveryEnd, EveryBreakpointIsTakenBackAndTheGuestRunsOn) {
    for (const EndRow& row : kEnds) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> extra{"--break", idleBreak};
        extra.insert(extra.end(), row.options.begin(), row.options.end());
        std::string script = std::string("watch write 2FF020 4\n") + row.script;
        auto r = zqtest::runProcess(argv(script, extra), kCleanupEnvironment);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("may still be stopped"), std::string::npos) << r.err;
        expectLetGo();
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, GuestLetGoAtEveryEnd, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

// A signal while zqhost waits for the running guest or reads its memory: it stops that, lets
// the guest go and ends by the signal.
struct SignalRow {
    const char* name;
    int signal;
    // Memory reads that take a while, each written many times over (else a continue); the
    // 16-bit build searches no more than 64 KiB of a segment, quickly.
    const char* reads;
    bool build32Only;
};

// A 4 GiB code segment, 32 MiB of it present: each search or save reads it all.
const SignalRow kSignals[] = {
    {"SIGTERMDuringContinue", SIGTERM, nullptr, false},
    {"SIGINTDuringContinue", SIGINT, nullptr, false},
    {"SIGHUPDuringContinue", SIGHUP, nullptr, false},
    {"SIGINTDuringFinds", SIGINT, "find 1F 'NOT-IN-THE-GUEST'\n", true},
    {"SIGTERMDuringSaves", SIGTERM, "save 1F:0 0x2000000 /dev/null\n", false},
};

class GuestLetGoOnASignal : public GuestLetGo {};

TEST_P(GuestLetGoOnASignal, TheGuestIsLetGoAndZqhostEndsByTheSignal) {
    constexpr int kReads = 80;
    for (const SignalRow& row : kSignals) {
        if (row.build32Only && GetParam() != 32) continue;
        SCOPED_TRACE(row.name);
        std::string script = "watch write 2FF030 4\nprint regs\n";
        if (row.reads) {
            for (int i = 0; i < kReads; ++i) script += std::string(row.reads) + "print regs\n";
        } else {
            script += "continue\nprint regs\n";
        }
        zqtest::RunningProcess zqhost(argv(script, {"--break", "8:2FF040"}), kCleanupEnvironment);
        // The watch said (standard error is not buffered): the guest is stopped, and the
        // searches or the run come next.
        ASSERT_TRUE(eventually([&] {
            return zqhost.errorSoFar().find("watchpoint #2") != std::string::npos;
        })) << zqhost.errorSoFar();
        if (row.reads) {
            std::this_thread::sleep_for(1000ms);
        } else {
            // Running again: zqhost waits in `continue`.
            ASSERT_TRUE(eventually([&] { return pc->vmStatus() == "running"; }));
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_EQ(::kill(zqhost.pid(), row.signal), 0);
        auto r = zqhost.wait(15s);
        ASSERT_TRUE(r) << "still running after the signal: " << zqhost.errorSoFar();
        EXPECT_EQ(r->status, 128 + row.signal) << r->err;
        // The watch, and the saves' notes of what they left out; what the signal cut short is
        // not said as a failure.
        std::istringstream lines(r->err);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, dir.file("s.zq") + ":1: watchpoint #2 w 002FF030+4");
        while (std::getline(lines, line))
            EXPECT_NE(line.find("cannot be read: zeros in the file"), std::string::npos) << line;
        size_t registers = 0;
        for (size_t at = r->out.find("REGISTER"); at != std::string::npos;
             at = r->out.find("REGISTER", at + 1))
            ++registers;
        // The run or the reads stopped, and what came after them did not run.
        EXPECT_LT(registers, row.reads ? static_cast<size_t>(kReads) : 2u) << r->out;
        expectLetGo();
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, GuestLetGoOnASignal, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

// The terminal front end: its terminal hung up, or SIGTERM.
class GuestLetGoFromTheTerminal : public GuestLetGo {
  protected:
    // zqhost on a pseudo-terminal of its own (its controlling terminal); the master end.
    pid_t startInTerminal(int& master) {
        std::vector<std::string> args{ZQ_HOST_BINARY, "--build",     std::to_string(GetParam()),
                                      "--gdb",        pc->address(), "--break",
                                      idleBreak};
        std::vector<char*> raw;
        for (auto& a : args) raw.push_back(a.data());
        raw.push_back(nullptr);
        winsize size{25, 80, 0, 0};
        pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("ZQUSER");
            unsetenv("ZQUSERLOG");
            for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
            execv(raw[0], raw.data());
            _exit(127);
        }
        return pid;
    }
    // What the terminal shows, read until `text` has come (or 20 s).
    static bool readUntil(int master, const std::string& text, std::string& seen) {
        auto until = std::chrono::steady_clock::now() + 20s;
        while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            char buffer[4096];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return seen.find(text) != std::string::npos;
    }
    static int waitFor(pid_t pid, int master) {
        int status = 0;
        auto until = std::chrono::steady_clock::now() + 20s;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            char buffer[4096];
            if (master >= 0) [[maybe_unused]]
                auto n = ::read(master, buffer, sizeof buffer);
            std::this_thread::sleep_for(10ms);
        }
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
};

// How the terminal session is ended: its terminal closed (the kernel's SIGHUP) or a signal,
// on the debugger's screen or with a window of the plug-in's holding it.
struct TerminalEnd {
    const char* name;
    bool hangUp;
    bool inAWindow;  // Ctrl-Enter (as modifyOtherKeys sends it), then Ctrl-S
    int status;
};

const TerminalEnd kTerminalEnds[] = {
    {"HungUp", true, false, 128 + SIGHUP},
    {"SIGTERM", false, false, 128 + SIGTERM},
    {"SIGTERMInAWindow", false, true, 128 + SIGTERM},
};

TEST_P(GuestLetGoFromTheTerminal, EveryEndOfTheTerminalLetsTheGuestGo) {
    for (const TerminalEnd& end : kTerminalEnds) {
        SCOPED_TRACE(end.name);
        int master = -1;
        pid_t pid = startInTerminal(master);
        ASSERT_GT(pid, 0);
        std::string seen;
        ASSERT_TRUE(readUntil(master, "Step", seen)) << seen;
        if (end.inAWindow) {
            ASSERT_EQ(::write(master, "\x1b[27;5;13~", 10), 10);
            std::this_thread::sleep_for(300ms);
            ASSERT_EQ(::write(master, "\x13", 1), 1);
            ASSERT_TRUE(readUntil(master, "Enter a Selector", seen)) << seen;
        }
        if (end.hangUp) {
            ::close(master);  // the terminal is gone: its controlling process gets SIGHUP
            EXPECT_EQ(waitFor(pid, -1), end.status);
        } else {
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            EXPECT_EQ(waitFor(pid, master), end.status);
            ::close(master);
        }
        expectLetGo();
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, GuestLetGoFromTheTerminal, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

// A gdb that used the stub's multiprocess extension leaves QEMU in that mode, and a plain `D`
// is refused there (E22): zqhost detaches as the stub asks, `D;01`, and the guest runs on.
TEST(GuestLetGoAfterGdb, ADetachInTheMultiprocessModeLetsTheGuestGo) {
    if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
    if (::access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "gdb is not installed";
    zqtest::QemuGuest pc;
    ASSERT_TRUE(pc.ready());
    auto gdb = zqtest::runProcess(
        {"/usr/bin/gdb", "-batch", "-nx", "-ex", "target remote " + pc.address(), "-ex", "detach"});
    ASSERT_EQ(gdb.status, 0) << gdb.err;
    zqtest::TempDir dir;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--gdb", pc.address(), "--gdb-log",
                                     dir.file("g.log"), "-c", "print regs"},
                                    kCleanupEnvironment);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string log = zqtest::readFile(dir.file("g.log"));
        EXPECT_NE(log.find(" -> $D;01#"), std::string::npos) << log;
        std::string seen;
        EXPECT_TRUE(pc.runsFreely(seen)) << seen;
    }
}

}  // namespace
