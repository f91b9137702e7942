// Every way zqhost ends leaves the guest as it was found: on the test guest in QEMU, path by
// path (a normal end, a script's error, a failed expect, a failure inside a window of the
// plug-in's, a bad --break, SIGTERM, SIGINT and SIGHUP headless and in a terminal), QEMU's
// monitor then says the guest runs and its tick counter moves, so no breakpoint or watchpoint of
// zqhost's is left in its idle loop (which runs all the time) and the stub let it go. A stub of
// the test's own shows what QEMU does not: the clean-up's one deadline, the second signal, a
// detach refused, the multiprocess detach, a stub lost during a run.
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

#include "tests/support/process.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/scripted_stub.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using zqtest::ScriptedStub;

const std::map<std::string, std::string> kEnvironment = {
    {"ZQUSER", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}, {"ZQUSERLOG", zqtest::kUnset}};

std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Until `done` holds, or false after `limit`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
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
        auto r = zqtest::runProcess(argv(script, extra), kEnvironment);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("may still be stopped"), std::string::npos) << r.err;
        expectLetGo();
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, GuestLetGoAtEveryEnd, ::testing::Values(32, 16),
                         [](const auto& info) { return "build" + std::to_string(info.param); });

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
        zqtest::RunningProcess zqhost(argv(script, {"--break", "8:2FF040"}), kEnvironment);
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
                         [](const auto& info) { return "build" + std::to_string(info.param); });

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
                         [](const auto& info) { return "build" + std::to_string(info.param); });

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
                                    kEnvironment);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string log = zqtest::readFile(dir.file("g.log"));
        EXPECT_NE(log.find(" -> $D;01#"), std::string::npos) << log;
        std::string seen;
        EXPECT_TRUE(pc.runsFreely(seen)) << seen;
    }
}

// What a stub answers run control and the clean-up with, on top of a healthy one's answers.
std::optional<std::string> stubAnswer(const std::string& p) {
    if (p == "c") return "";  // runs until broken
    if (p == "\x03") return zqhost::GdbClient::frame("T02thread:01;");
    if (p[0] == 'Z' || p[0] == 'z') return zqhost::GdbClient::frame("OK");
    return ScriptedStub::healthy(p);
}

zqtest::ProcessResult runOn(const ScriptedStub& stub, const std::string& script,
                            const zqtest::TempDir& dir) {
    return zqtest::runProcess({ZQ_HOST_BINARY, "--gdb", stub.address(), "--gdb-log",
                               dir.file("g.log"), "--script", dir.write("s.zq", script)},
                              kEnvironment);
}

// The stub's answers to the detach, and what zqhost makes of them.
struct DetachRow {
    const char* name;
    const char* plainDetach;    // the answer to `D`
    const char* currentThread;  // to `qC`
    int status;
    const char* err;
    const char* lastSent;  // in the log
};

const DetachRow kDetaches[] = {
    {"Accepted", "OK", "QC01", 0, "", "$D#44"},
    {"MultiprocessMode", "E22", "QCp01.01", 0, "", "$D;01#e0"},
    {"Refused", "E01", "QC01", 6,
     "zqhost: the guest may still be stopped: the gdb stub refused to detach (it answered E01)\n",
     "$qC#b4"},
    {"RefusedInTheMultiprocessModeToo", "E22", "QCp01.01", 6,
     "zqhost: the guest may still be stopped: the gdb stub refused to detach (it answered E22)\n",
     "$D;01#e0"},
};

class DetachAnswers : public ::testing::TestWithParam<DetachRow> {};

TEST_P(DetachAnswers, TheDetachIsCheckedAndARefusalIsSaidWithItsStatus) {
    const DetachRow& row = GetParam();
    std::atomic<bool> multiprocessDetach{false};
    ScriptedStub stub([&](const std::string& p) -> std::optional<std::string> {
        if (p == "D") return zqhost::GdbClient::frame(row.plainDetach);
        if (p == "qC") return zqhost::GdbClient::frame(row.currentThread);
        if (p == "D;01") {
            multiprocessDetach = true;
            return zqhost::GdbClient::frame(row.currentThread[2] == 'p' && row.status == 0 ? "OK"
                                                                                           : "E22");
        }
        return stubAnswer(p);
    });
    zqtest::TempDir dir;
    auto r = runOn(stub, "break 100200\nprint regs\n", dir);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    if (row.status == 0) {
        EXPECT_EQ(r.err.find("zqhost:"), std::string::npos) << r.err;
    }
    std::string log = zqtest::readFile(dir.file("g.log"));
    EXPECT_NE(log.find(" -> $z1,100200,1#"), std::string::npos) << log;
    EXPECT_NE(log.rfind(std::string(" -> ") + row.lastSent), std::string::npos) << log;
    EXPECT_EQ(multiprocessDetach.load(), std::string(row.currentThread).rfind("QCp", 0) == 0 &&
                                             std::string(row.plainDetach) != "OK");
}

INSTANTIATE_TEST_SUITE_P(Stubs, DetachAnswers, ::testing::ValuesIn(kDetaches),
                         [](const auto& info) { return std::string(info.param.name); });

// A start that fails after the stub was met (here the monitor's answer is not registers):
// the stub has stopped the guest for zqhost, and is told to let it go before the error is said.
TEST(CleanupAtTheStart, AStartThatFailsAfterTheHandshakeLetsTheGuestGo) {
    ScriptedStub stub([](const std::string& p) -> std::optional<std::string> {
        if (p.rfind("qRcmd,", 0) == 0)
            return zqhost::GdbClient::frame("O" + zqhost::GdbClient::toHex("no registers\n")) +
                   zqhost::GdbClient::frame("OK");
        return stubAnswer(p);
    });
    zqtest::TempDir dir;
    auto r = runOn(stub, "print regs\n", dir);
    EXPECT_EQ(r.status, 2) << r.err;
    std::string log = zqtest::readFile(dir.file("g.log"));
    size_t detach = log.rfind(" -> $D#44\n");
    ASSERT_NE(detach, std::string::npos) << log;
    EXPECT_NE(log.find(" <- $OK#9a\n", detach), std::string::npos) << log;
}

// A stub that takes 3 s for each answer of the clean-up, each within the 5 s time-out: four
// points and the detach would take 15 s one by one; the clean-up has 5 s in all, then says the
// guest may still be stopped.
TEST(CleanupDeadline, TheCleanUpEndsAtItsOneDeadline) {
    ScriptedStub stub([](const std::string& p) -> std::optional<std::string> {
        if (p[0] == 'z' || p[0] == 'D') {
            std::this_thread::sleep_for(3s);
            return zqhost::GdbClient::frame("OK");
        }
        return stubAnswer(p);
    });
    zqtest::TempDir dir;
    auto started = std::chrono::steady_clock::now();
    auto r = runOn(stub, "break 100200\nbreak 100210\nbreak 100220\nbreak 100230\n", dir);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_NE(r.err.find("zqhost: the guest may still be stopped: the gdb stub did not answer in "
                         "time"),
              std::string::npos)
        << r.err;
    EXPECT_LT(took, 10s);
}

// The first SIGTERM during a run: the guest is broken and the clean-up begins; a stub that
// never answers it would hold zqhost until the deadline, but a second SIGTERM ends it at once.
TEST(CleanupSecondSignal, ASecondSignalDuringTheCleanUpEndsZqhostAtOnce) {
    std::atomic<bool> running{false}, cleaning{false};
    ScriptedStub stub([&](const std::string& p) -> std::optional<std::string> {
        if (p == "c") running = true;
        if (p[0] == 'z' || p[0] == 'D') {
            cleaning = true;
            return "";  // never answered
        }
        return stubAnswer(p);
    });
    zqtest::TempDir dir;
    zqtest::RunningProcess zqhost(
        {ZQ_HOST_BINARY, "--gdb", stub.address(), "-c", "break 100200", "-c", "continue"},
        kEnvironment);
    ASSERT_TRUE(eventually([&] { return running.load(); })) << zqhost.errorSoFar();
    ASSERT_EQ(::kill(zqhost.pid(), SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return cleaning.load(); })) << zqhost.errorSoFar();
    // Still in the clean-up: the first signal does not end it.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(zqhost.wait(0ms));
    auto second = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(zqhost.pid(), SIGTERM), 0);
    auto r = zqhost.wait(10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 128 + SIGTERM) << r->err;
    EXPECT_LT(std::chrono::steady_clock::now() - second, 3s);
}

// The stub lost during a script's `continue`: the run ends with EP_TERM and says why; a
// command that needs the guest afterwards fails with the kept cause and status 7, never shows
// the last stop's registers as if they were now.
TEST(LostStub, ACommandNeedingTheGuestAfterItIsLostFailsWithTheCause) {
    for (const char* after : {"print regs", "dump 100000 10", "break 100200", "continue"}) {
        SCOPED_TRACE(after);
        ScriptedStub stub([](const std::string& p) -> std::optional<std::string> {
            if (p == "c") return std::nullopt;  // hangs up
            return stubAnswer(p);
        });
        zqtest::TempDir dir;
        auto r = runOn(stub, std::string("continue\n") + after + "\n", dir);
        std::string word = std::string(after).substr(0, std::string(after).find(' '));
        EXPECT_EQ(r.status, 7) << r.err;
        EXPECT_NE(r.err.find("s.zq:1: continue: the guest is lost: the gdb stub closed the "
                             "connection\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("s.zq:2: " + word + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(the gdb stub closed the connection)"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("EIP"), std::string::npos) << r.out;
    }
}

}  // namespace
