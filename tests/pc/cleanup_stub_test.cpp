// What QEMU does not show of zqhost's clean-up, against a gdb stub of the test's own: the
// detach's answers checked (the multiprocess mode's D;PID, a refusal with status 6), a start
// that fails after the handshake, the one deadline, the second signal, a stub lost during a
// script's run (status 7).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/pc/cleanup_support.h"
#include "tests/support/process.h"
#include "tests/support/scripted_stub.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using zqtest::eventually;
using zqtest::kCleanupEnvironment;
using zqtest::ScriptedStub;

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
                              kCleanupEnvironment);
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
                         [](const auto& test) { return std::string(test.param.name); });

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
        kCleanupEnvironment);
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

// The stub lost during a script's `continue` (it hangs up, or answers with something that is
// not a stop): the run ends with EP_TERM and the script with status 7 and the cause. A command
// that needs the guest after it is lost (here by a memory read the stub hangs up on) fails with
// the kept cause and status 7, never shows the last stop's registers as if they were now.
TEST(LostStub, ARunThatLosesTheGuestEndsTheScriptWithTheCause) {
    const std::pair<const char*, const char*> answers[] = {
        {"", "the gdb stub closed the connection"},
        {"$E01#a6", "the gdb stub answered \"c\" with \"E01\", which is not a stop reply"}};
    for (const auto& [answer, cause] : answers) {
        SCOPED_TRACE(cause);
        std::string reply = answer;
        ScriptedStub stub([reply](const std::string& p) -> std::optional<std::string> {
            if (p == "c") {
                if (reply.empty()) return std::nullopt;  // hangs up
                return reply;
            }
            return stubAnswer(p);
        });
        zqtest::TempDir dir;
        auto r = runOn(stub, "continue\nprint regs\n", dir);
        EXPECT_EQ(r.status, 7) << r.err;
        EXPECT_NE(r.err.find(std::string("s.zq:1: continue: the guest is lost: ") + cause),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("EIP"), std::string::npos) << r.out;
    }
}

// A command whose read loses the guest (the stub hangs up on it) fails with the cause and
// status 7, not as memory that cannot be read, and nothing after it runs.
TEST(LostStub, AReadThatLosesTheGuestFailsWithTheCause) {
    for (const char* first : {"dump 200000 10", "save 200000 10 out.bin", "disasm 200000 4"}) {
        SCOPED_TRACE(first);
        ScriptedStub stub([](const std::string& p) -> std::optional<std::string> {
            if (p.rfind("m200000", 0) == 0) return std::nullopt;  // hangs up
            return stubAnswer(p);
        });
        zqtest::TempDir dir;
        auto r = runOn(stub, std::string(first) + "\nprint regs\n", dir);
        std::string word = std::string(first).substr(0, std::string(first).find(' '));
        EXPECT_EQ(r.status, 7) << r.err;
        EXPECT_NE(r.err.find("s.zq:1: " + word +
                             ": the guest is lost: the gdb stub closed the connection"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("EIP"), std::string::npos) << r.out;
    }
}

}  // namespace
