// The QMP client and the live target beside gdb against a monitor in this process: a thread on
// the other end of a socket pair that answers each line as the test's table says, well or
// badly (garbage, a flood of events, a hang-up, an error, silence).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/common/hex.h"
#include "host/live/livetarget.h"
#include "host/live/qmpclient.h"
#include "tests/support/cases.h"

namespace {

using zqhost::GdbError;
using zqhost::QmpClient;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kGreeting =
    R"({"QMP": {"version": {"qemu": {"micro": 0, "minor": 2, "major": 7}}, "capabilities": []}})";

// What the monitor sends for a request line: raw text, each line ending in "\r\n" as QEMU's.
using Answer = std::function<std::string(const Json& request)>;

std::string reply(const Json& request, const Json& value) {
    return Json{{"return", value}, {"id", request["id"]}}.dump() + "\r\n";
}

std::string event(const char* name) {
    return Json{{"event", name}, {"timestamp", {{"seconds", 1}, {"microseconds", 2}}}}.dump() +
           "\r\n";
}

class FakeMonitor {
  public:
    explicit FakeMonitor(Answer answer, std::string greeting = std::string(kGreeting) + "\r\n")
        : answer_(std::move(answer)) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        client_ = fds[0];
        server_ = fds[1];
        thread_ = std::thread([this, greeting] { serve(greeting); });
    }
    ~FakeMonitor() {
        ::shutdown(server_, SHUT_RDWR);
        thread_.join();
        ::close(server_);
    }
    int takeClient() { return client_; }
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // A client gone is no signal: the write fails.
    void send(const std::string& text) {
        (void)!::send(server_, text.data(), text.size(), MSG_NOSIGNAL);
    }

  private:
    void serve(const std::string& greeting) {
        send(greeting);
        std::string in;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(server_, buf, sizeof buf);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
            for (size_t end; (end = in.find('\n')) != std::string::npos;) {
                Json request = Json::parse(in.substr(0, end));
                in.erase(0, end + 1);
                {
                    std::lock_guard lock(mutex_);
                    commands_.push_back(request["execute"].get<std::string>());
                }
                std::string out = answer_(request);
                if (out == "hang up") {
                    ::shutdown(server_, SHUT_RDWR);
                    return;
                }
                send(out);
            }
        }
    }

    Answer answer_;
    int client_ = -1, server_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> commands_;
};

// An answer to every command: {} for the simple ones.
std::string answerWell(const Json& request) {
    return reply(request, Json::object());
}

TEST(QmpClient, HandshakeThenCommandsMatchTheirAnswersAndKeepTheEventsBetween) {
    FakeMonitor monitor([](const Json& request) {
        if (request["execute"] == "query-status")
            return event("STOP") + event("RESUME") + event("STOP") +
                   reply(request, {{"status", "debug"}, {"running", false}});
        return answerWell(request);
    });
    QmpClient client(monitor.takeClient(), 1000ms);
    client.handshake();
    Json status = client.execute("query-status");
    EXPECT_EQ(status["status"], "debug");
    // A stop that a resume followed is over: one run, then the stop that stands.
    QmpClient::Event e;
    ASSERT_TRUE(client.takeEvent(e));
    EXPECT_EQ(e, QmpClient::Event::Resume);
    ASSERT_TRUE(client.takeEvent(e));
    EXPECT_EQ(e, QmpClient::Event::Stop);
    EXPECT_FALSE(client.takeEvent(e));
    EXPECT_EQ(monitor.commands(), (std::vector<std::string>{"qmp_capabilities", "query-status"}));
}

struct Misbehaviour {
    const char* name;
    std::string greeting;  // empty: the usual one
    Answer answer;         // to query-status (the rest answered well)
    const char* said;      // in the one line of the error
};

class QmpMisbehaves : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(QmpMisbehaves, OneClearLineAndTheConnectionClosedWithinTheDeadline) {
    const Misbehaviour& row = GetParam();
    FakeMonitor monitor(
        [&row](const Json& request) {
            return request["execute"] == "query-status" ? row.answer(request) : answerWell(request);
        },
        row.greeting.empty() ? std::string(kGreeting) + "\r\n" : row.greeting);
    QmpClient client(monitor.takeClient(), 300ms);
    auto start = std::chrono::steady_clock::now();
    try {
        client.handshake();
        client.execute("query-status");
        FAIL() << "no error";
    } catch (const GdbError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find(row.said), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        EXPECT_FALSE(client.open());
    }
    // Neither a flood nor silence holds it past its deadline (with room for a slow machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

std::string endlessEvents(const Json&) {
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += event(i % 2 ? "RESUME" : "STOP");
    return flood;
}

const Misbehaviour kMisbehaviours[] = {
    {"GarbageGreeting", "SSH-2.0-OpenSSH\r\n", answerWell, "not a JSON object: SSH-2.0"},
    {"NotQmp", "{\"hello\": 1}\r\n", answerWell, "not a QMP monitor"},
    {"GarbageAnswer", "", [](const Json&) { return std::string("\x1b[2J\x01garbage\r\n"); },
     "not a JSON object: \\x1B[2J\\x01garbage"},
    {"ErrorAnswer", "",
     [](const Json& r) {
         return Json{{"error", {{"class", "GenericError"}, {"desc", "no such thing"}}},
                     {"id", r["id"]}}
                    .dump() +
                "\r\n";
     },
     "refused query-status: no such thing"},
    {"HangsUp", "", [](const Json&) { return std::string("hang up"); }, "closed the connection"},
    {"Silent", "", [](const Json&) { return std::string(); }, "did not answer query-status"},
    {"EndlessEvents", "", endlessEvents, "did not answer query-status"},
    {"AnswerForAnother", "",
     [](const Json& r) {
         return Json{{"return", Json::object()}, {"id", r["id"].get<int>() + 7}}.dump() + "\r\n";
     },
     "an answer nothing asked for"},
    {"TooDeep", "", [](const Json&) { return std::string(100, '[') + "\r\n"; }, "nested too deep"},
    {"OverlongLine", "",
     [](const Json&) { return std::string(QmpClient::kMaxLineBytes + 10, ' '); },
     "a line longer than"},
};

INSTANTIATE_TEST_SUITE_P(Rows, QmpMisbehaves, ::testing::ValuesIn(kMisbehaviours),
                         zqtest::RowName{});

// A guest without paging at a stop, as `info registers` prints it, and zeros in its memory.
const char* kRegisters =
    "EAX=00000001 EBX=00000002 ECX=00000003 EDX=00000004\r\n"
    "ESI=00000005 EDI=00000006 EBP=00000007 ESP=00000008\r\n"
    "EIP=00100123 EFL=00000046 [---Z-P-] CPL=0 II=0 A20=1 SMM=0 HLT=0\r\n"
    "ES =0010 00000000 ffffffff 00cf9300 DPL=0 DS   [-WA]\r\n"
    "CS =0008 00000000 ffffffff 00cf9a00 DPL=0 CS32 [-R-]\r\n"
    "SS =0010 00000000 ffffffff 00cf9300 DPL=0 DS   [-WA]\r\n"
    "DS =0010 00000000 ffffffff 00cf9300 DPL=0 DS   [-WA]\r\n"
    "FS =0000 00000000 00000000 00000000\r\n"
    "GS =0000 00000000 00000000 00000000\r\n"
    "LDT=0028 00002000 0000000f 00008200 DPL=0 LDT\r\n"
    "TR =0030 00003000 00000067 00008b00 DPL=0 TSS32-busy\r\n"
    "GDT=     00001000 00000037\r\n"
    "IDT=     00000000 000003ff\r\n"
    "CR0=00000011 CR2=00000000 CR3=00000000 CR4=00000000\r\n";

// The monitor of a guest stopped by gdb: `debug`, registers, and memory of zeros; `resumeWith`
// names the command whose answer a RESUME precedes (gdb ran the guest on meanwhile).
Answer stoppedGuest(std::string resumeWith, std::atomic<uint32_t>* eip = nullptr,
                    std::atomic<bool>* armed = nullptr) {
    return [resumeWith, eip, armed](const Json& r) {
        const std::string command = r["execute"];
        std::string before =
            command == resumeWith && (!armed || armed->exchange(false)) ? event("RESUME") : "";
        if (command == "query-status") return before + reply(r, {{"status", "debug"}});
        if (command != "human-monitor-command") return before + answerWell(r);
        std::string line = r["arguments"]["command-line"];
        if (line == "info registers") {
            std::string text = kRegisters;
            if (eip) text.replace(text.find("EIP=") + 4, 8, zqhost::hexDigits(*eip, 8));
            return before + reply(r, text);
        }
        // "xp /Nxw 0xADDR": N words of zeros, four to a line.
        auto count = static_cast<unsigned>(std::stoul(line.substr(4)));
        std::string text;
        for (unsigned i = 0; i < count; ++i)
            text += (i % 4 ? "" : "\r\n0000000000000000:") + std::string(" 0x00000000");
        return before + reply(r, text + "\r\n");
    };
}

TEST(QmpLiveTarget, ReadsTheStopAndDropsOneThatAResumeOvertakes) {
    std::atomic<uint32_t> eip = 0x100123;
    for (const char* overtakenAt : {"", "query-status", "human-monitor-command"}) {
        SCOPED_TRACE(overtakenAt);
        std::string at = overtakenAt;
        // The attach reads as usual; the overtaking comes at the stop that follows.
        std::atomic<bool> armed = false;
        FakeMonitor monitor(stoppedGuest(at, &eip, &armed));
        QmpClient client(monitor.takeClient(), 1000ms);
        client.handshake();
        zqhost::LiveTarget target(std::move(client));
        armed = true;
        EXPECT_TRUE(target.followsGdb());
        EXPECT_EQ(target.state().registers.eip, 0x100123u);
        EXPECT_EQ(target.status(), zqhost::LiveTarget::GuestStatus::Debug);
        eip = 0x100200;
        bool read = target.readFollowedStop();
        EXPECT_EQ(read, at.empty());
        // A dropped read keeps the last stop's state.
        EXPECT_EQ(target.state().registers.eip, at.empty() ? 0x100200u : 0x100123u);
        eip = 0x100123;
        for (const auto& c : monitor.commands())
            EXPECT_TRUE(c == "qmp_capabilities" || c == "query-status" ||
                        c == "human-monitor-command" || c == "pmemsave")
                << c;
    }
}

}  // namespace
