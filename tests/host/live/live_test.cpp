// The gdb remote protocol client and the live target against a stub in this process: a thread
// on the other end of a socket pair that answers each packet from a table the test gives.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/live/gdbclient.h"
#include "host/live/gdblog.h"
#include "host/live/gdbpacket.h"
#include "host/live/livetarget.h"
#include "host/live/runcontrol.h"
#include "host/live/sharedram.h"
#include "machine/machine.h"
#include "tests/support/cases.h"
#include "tests/support/flat_guest.h"
#include "tests/support/temp_dir.h"

namespace {

using zqhost::GdbClient;
using zqhost::GdbError;
using namespace std::chrono_literals;

// What the stub sends for a packet: raw bytes (already framed, or deliberately not).
using Answer = std::function<std::string(const std::string& packet)>;

class FakeStub {
  public:
    // `flood`: for a packet where it gives bytes, the stub sends them over and over instead of
    // answering, a millisecond apart, until the connection ends.
    explicit FakeStub(Answer answer, bool ack = true, Answer flood = nullptr)
        : answer_(std::move(answer)), ack_(ack), flood_(std::move(flood)) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        client_ = fds[0];
        server_ = fds[1];
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeStub() {
        stop_ = true;
        ::shutdown(server_, SHUT_RDWR);
        thread_.join();
        ::close(server_);
    }
    int takeClient() { return client_; }
    std::vector<std::string> packets() {
        std::lock_guard lock(mutex_);
        return packets_;
    }
    // Ends the stub's side of the connection.
    void hangUp() { ::shutdown(server_, SHUT_RDWR); }
    // The acknowledgements the client sent once the stub had gone over to no-ack mode (after
    // its OK to QStartNoAckMode); -1 while it has not.
    int acksAfterNoAck() const { return acksAfterNoAck_; }
    // The most requests that were waiting at once for the stub to take them.
    size_t mostWaiting() const { return mostWaiting_; }

  private:
    void serve() {
        std::string in;
        char buf[4096];
        while (!stop_) {
            ssize_t n = ::read(server_, buf, sizeof buf);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
            for (;;) {
                if (!in.empty() && in[0] == '+') {
                    in.erase(0, 1);
                    if (acksAfterNoAck_ >= 0) ++acksAfterNoAck_;
                    continue;
                }
                if (!in.empty() && in[0] == '-') {  // resend the last answer
                    in.erase(0, 1);
                    if (!last_.empty()) write(last_);
                    continue;
                }
                if (!in.empty() && in[0] == '\x03') {
                    in.erase(0, 1);
                    reply("\x03");
                    continue;
                }
                size_t hash = in.find('#');
                if (in.empty() || in[0] != '$' || hash == std::string::npos || in.size() < hash + 3)
                    break;
                std::string packet = in.substr(1, hash - 1);
                in.erase(0, hash + 3);
                size_t waiting = static_cast<size_t>(std::count(in.begin(), in.end(), '$')) + 1;
                mostWaiting_ = std::max<size_t>(mostWaiting_, waiting);
                if (ack_) write("+");
                if (flood_ && !flood_(packet).empty()) return floodWith(flood_(packet));
                reply(packet);
                if (packet == "QStartNoAckMode" && last_ == GdbClient::frame("OK")) {
                    ack_ = false;
                    acksAfterNoAck_ = 0;
                }
            }
        }
    }
    void floodWith(const std::string& bytes) {
        char buf[4096];
        while (!stop_) {
            while (::recv(server_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
            ssize_t n = ::send(server_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
            std::this_thread::sleep_for(1ms);
        }
    }
    void reply(const std::string& packet) {
        {
            std::lock_guard lock(mutex_);
            packets_.push_back(packet);
        }
        std::string out = answer_(packet);
        last_ = out;
        if (!out.empty()) write(out);
    }
    void write(const std::string& s) { (void)!::send(server_, s.data(), s.size(), MSG_NOSIGNAL); }

    Answer answer_;
    bool ack_;
    Answer flood_;
    int client_ = -1, server_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> acksAfterNoAck_{-1};
    std::atomic<size_t> mostWaiting_{0};
    std::mutex mutex_;
    std::vector<std::string> packets_;
    std::string last_;
};

std::string framed(const std::string& payload) {
    return GdbClient::frame(payload);
}

TEST(GdbPackets, FramingChecksumsAndHex) {
    EXPECT_EQ(GdbClient::frame("g"), "$g#67");
    EXPECT_EQ(GdbClient::frame(""), "$#00");
    EXPECT_EQ(GdbClient::toHex("info"), "696e666f");
    std::string bytes;
    EXPECT_TRUE(GdbClient::fromHex("00ff7F", bytes));
    EXPECT_EQ(bytes, std::string("\x00\xff\x7f", 3));
    EXPECT_FALSE(GdbClient::fromHex("0", bytes));
    EXPECT_FALSE(GdbClient::fromHex("zz", bytes));
}

TEST(GdbClientTest, RequestsAreAcknowledgedAndRunLengthsAndEscapesExpanded) {
    FakeStub stub([](const std::string& p) -> std::string {
        if (p == "rle") return framed("0* ");     // '0' and 3 more
        if (p == "esc") return framed("a}\x5d");  // '}' escaped
        return framed("OK");
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    EXPECT_EQ(c.request("rle"), "0000");
    EXPECT_EQ(c.request("esc"), "a}");
    EXPECT_EQ(c.request("x"), "OK");
}

TEST(GdbClientTest, UnaskedStopRepliesArePassedOverAndMonitorOutputJoined) {
    FakeStub stub([](const std::string& p) -> std::string {
        if (p == "qSupported") return framed("T02thread:01;") + framed("PacketSize=1000");
        if (p.rfind("qRcmd,", 0) == 0)
            return framed("O" + GdbClient::toHex("one ")) +
                   framed("O" + GdbClient::toHex("two\n")) + framed("OK");
        return framed("");
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    EXPECT_EQ(c.request("qSupported"), "PacketSize=1000");
    EXPECT_EQ(c.monitor("info registers"), "one two\n");
    auto packets = stub.packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1], "qRcmd," + GdbClient::toHex("info registers"));
}

TEST(GdbClientTest, ABadChecksumIsRefusedAndTheResentPacketTaken) {
    FakeStub stub([&](const std::string&) -> std::string { return "$OK#00" + framed("OK"); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    EXPECT_EQ(c.request("x"), "OK");
}

// The stub's side written by hand, a piece at a time: what the client reads and acknowledges.
TEST(GdbClientTest, APacketIsTakenFromPiecesWithStrayBytesAndARefusedOneBeforeIt) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    GdbClient c(fds[0]);
    c.setTimeout(2000ms);
    const std::vector<std::string> pieces = {"+\x03x$O", "K#9", "a", "-$g#00", "$a*", "!#", "ac"};
    std::thread stub([&] {
        for (const auto& piece : pieces) {
            std::this_thread::sleep_for(10ms);
            (void)!::send(fds[1], piece.data(), piece.size(), MSG_NOSIGNAL);
        }
    });
    EXPECT_EQ(c.receive(), "OK");
    EXPECT_EQ(c.receive(), "aaaaa");  // after refusing the one with the bad checksum
    stub.join();
    char acks[8] = {};
    ASSERT_EQ(::recv(fds[1], acks, sizeof acks, MSG_DONTWAIT), 3);
    EXPECT_EQ(std::string(acks, 3), "+-+");
    ::close(fds[1]);
}

struct Fault {
    const char* name;
    Answer answer;
    bool ack;
    const char* message;     // part of the error
    Answer flood = nullptr;  // see FakeStub
};

class GdbFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(GdbFaults, EndInAOneLineErrorInTime) {
    FakeStub stub(GetParam().answer, GetParam().ack, GetParam().flood);
    GdbClient c(stub.takeClient());
    c.setTimeout(300ms);
    auto started = std::chrono::steady_clock::now();
    try {
        zqhost::LiveTarget live(std::move(c));
        FAIL() << "no error";
    } catch (const GdbError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
        for (char ch : std::string(e.what()))
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "byte " << int(ch) << " in " << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

const std::string kInfoRegisters =
    zqtest::kFlatGuestRegisters + "CR0=80000011 CR2=00000000 CR3=00200000 CR4=00000000\n";

// A small PC: GDT at 0x1000 (5 entries), LDT at 0x2000 (2 entries), memory pages with their
// page number in every byte, page 0x50 not mapped.
std::string pcAnswer(const std::string& p, std::vector<std::string>* reads = nullptr) {
    if (p.rfind("qSupported", 0) == 0) return framed("PacketSize=1000;qXfer:features:read+");
    if (p == "?") return framed("T05thread:01;");
    if (p.rfind("qRcmd,", 0) == 0)
        return framed("O" + GdbClient::toHex(kInfoRegisters)) + framed("OK");
    if (p[0] == 'm') {
        if (reads) reads->push_back(p);
        uint32_t addr = 0, len = 0;
        std::sscanf(p.c_str(), "m%x,%x", &addr, &len);
        if (len > 0x800) return framed("E22");
        std::string bytes;
        for (uint32_t i = 0; i < len; ++i) {
            uint32_t a = addr + i;
            if (a / 0x1000 == 0x50) return framed(bytes.empty() ? "E14" : GdbClient::toHex(bytes));
            uint8_t b = static_cast<uint8_t>(a >> 12);
            if (a >= 0x1008 && a < 0x1010)
                b = static_cast<uint8_t>("\xff\xff\x00\x00\x00\x9a\xcf\x00"[a - 0x1008]);
            if (a >= 0x2008 && a < 0x2010)
                b = static_cast<uint8_t>("\xff\x0f\x00\x00\x12\xf3\x40\x00"[a - 0x2008]);
            bytes.push_back(static_cast<char>(b));
        }
        return framed(GdbClient::toHex(bytes));
    }
    if (p == "s") return framed("T05thread:01;");
    if (p == "c") return "";
    if (p == "\x03") return framed("T02thread:01;");
    return framed("");
}

// Floods with `bytes` the packets that begin with `prefix`.
Answer floodOn(std::string prefix, std::string bytes) {
    return [prefix, bytes](const std::string& p) {
        return p.rfind(prefix, 0) == 0 ? bytes : std::string();
    };
}

INSTANTIATE_TEST_SUITE_P(
    Stubs, GdbFaults,
    ::testing::Values(
        Fault{"Silent", [](const std::string&) { return std::string(); }, true, "in time"},
        Fault{"NoAcknowledgement", [](const std::string&) { return std::string(); }, false,
              "acknowledge"},
        Fault{"BadChecksums", [](const std::string&) { return std::string("$OK#00"); }, true,
              "bad checksums"},
        Fault{"Refuses", [](const std::string&) { return std::string("-"); }, false, "refused"},
        Fault{"NoMonitor",
              [](const std::string& p) {
                  return p.rfind("qRcmd", 0) == 0 ? framed("") : pcAnswer(p);
              },
              true, "no monitor"},
        Fault{"NotAPc",
              [](const std::string& p) {
                  return p.rfind("qRcmd", 0) == 0
                             ? framed("O" + GdbClient::toHex("pc 0x1000\n")) + framed("OK")
                             : pcAnswer(p);
              },
              true, "not an x86 PC stub"},
        Fault{"MalformedMemory",
              [](const std::string& p) { return p[0] == 'm' ? framed("0g") : pcAnswer(p); }, true,
              "malformed"},
        Fault{"NoGuest",
              [](const std::string& p) { return p == "?" ? framed("W00") : pcAnswer(p); }, true,
              "no running guest"},
        // Console output without end: refused past the longest answer taken.
        Fault{"EndlessMonitorOutput",
              [](const std::string& p) {
                  if (p.rfind("qRcmd", 0) != 0) return pcAnswer(p);
                  std::string out;
                  for (int i = 0; i < 40; ++i)
                      out += framed("O" + GdbClient::toHex(std::string(2048, ' ')));
                  return out;
              },
              true, "more than 65536 bytes of output for the monitor command \"info registers\""},
        // Escape sequences, a bell and line breaks: shown escaped, never sent to the terminal.
        Fault{"TerminalBytesForAStopReply",
              [](const std::string& p) {
                  return p == "?" ? framed("\x1b]0;owned\a\x1b[2J\r\nok") : pcAnswer(p);
              },
              true, "to \"?\": \\x1B]0;owned\\x07\\x1B[2J\\x0D\\x0Aok"},
        // Traffic without end where an answer should be: it does not renew the deadline, and
        // the error is the one silence gets there.
        Fault{"EndlessAcknowledgements", [](const std::string& p) { return pcAnswer(p); }, true,
              "did not answer in time", floodOn("qSupported", "+")},
        Fault{"EndlessJunk", [](const std::string& p) { return pcAnswer(p); }, true,
              "did not answer in time", floodOn("qSupported", "x\x01#\xff")},
        Fault{"EndlessRefusals", [](const std::string& p) { return pcAnswer(p); }, false,
              "refused a packet 4 times", floodOn("qSupported", "-")},
        Fault{"PacketsBegunAgainAndAgain", [](const std::string& p) { return pcAnswer(p); },
              true, "did not answer in time", floodOn("?", "$T05thr")},
        Fault{"UnaskedStopRepliesForAMonitorCommand",
              [](const std::string& p) { return pcAnswer(p); }, true, "did not answer in time",
              floodOn("qRcmd", framed("T05thread:01;"))},
        Fault{"UnaskedStopRepliesForAMemoryRead", [](const std::string& p) { return pcAnswer(p); },
              true, "did not answer in time", floodOn("m", framed("T05thread:01;"))},
        Fault{"ConsoleOutputWithoutEnd", [](const std::string& p) { return pcAnswer(p); }, true,
              "did not answer in time", floodOn("qRcmd", framed("O20"))},
        // Packets past the cap, as sent, as expanded, and one that never ends.
        Fault{"OverlongPacket",
              [](const std::string& p) {
                  return p[0] == 'm' ? framed(std::string(zqhost::kMaxPacketBytes + 2, '0'))
                                     : pcAnswer(p);
              },
              true, "sent a packet longer than 1048576 bytes"},
        Fault{"PacketExpandingPastTheCap",
              [](const std::string& p) {
                  std::string runs;
                  for (size_t i = 0; i * 98 <= zqhost::kMaxPacketBytes; ++i) runs += "0*~";
                  return p[0] == 'm' ? framed(runs) : pcAnswer(p);
              },
              true, "sent a packet longer than 1048576 bytes"},
        Fault{"UnendingPacket",
              [](const std::string& p) {
                  return p[0] == 'm' ? "$" + std::string(zqhost::kMaxPacketBytes + 4096, '0')
                                     : pcAnswer(p);
              },
              true, "sent a packet longer than 1048576 bytes"}),
    [](const auto& test) { return test.param.name; });

TEST(GdbClientTest, AHungUpStubAndAMissingOneAreReported) {
    FakeStub stub([](const std::string& p) { return pcAnswer(p); });
    GdbClient c(stub.takeClient());
    stub.hangUp();
    EXPECT_THROW(
        {
            try {
                c.request("?");
            } catch (const GdbError& e) {
                EXPECT_NE(std::string(e.what()).find("closed"), std::string::npos) << e.what();
                throw;
            }
        },
        GdbError);

    // A port nobody listens on.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(s);
    std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    try {
        GdbClient::connect(address, 1000ms);
        FAIL() << "connected";
    } catch (const GdbError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot connect to the gdb stub at " + address),
                  std::string::npos)
            << e.what();
    }
    for (const char* bad : {"localhost", ":1234", "host:", "host:99999", "host:12x"})
        EXPECT_THROW(GdbClient::connect(bad, 100ms), GdbError) << bad;
}

// A stub that never reads: once the socket's buffers are full, the write waits no longer than
// any answer would.
TEST(GdbClientTest, AStubThatDoesNotReadFailsAWriteInTime) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    GdbClient c(fds[0]);
    c.setTimeout(300ms);
    auto started = std::chrono::steady_clock::now();
    try {
        c.send(std::string(size_t{16} << 20, 'x'));
        ADD_FAILURE() << "sent";
    } catch (const GdbError& e) {
        EXPECT_EQ(std::string(e.what()), "the gdb stub did not take a packet in time");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_FALSE(c.open());
    ::close(fds[1]);
}

TEST(GdbClientTest, MonitorOutputPastItsLimitFailsTheConnection) {
    // 1 MiB and a little more, in packets of 4 KiB, and never an OK.
    FakeStub stub([](const std::string& p) -> std::string {
        if (p.rfind("qRcmd,", 0) != 0) return framed("");
        std::string out;
        std::string packet = framed("O" + GdbClient::toHex(std::string(4096, 'x')));
        for (int i = 0; i < 257; ++i) out += packet;
        return out;
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    try {
        c.monitor("info mem");
        ADD_FAILURE() << "no error";
    } catch (const GdbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the gdb stub sent more than 1048576 bytes of output for the monitor command "
                  "\"info mem\"");
    }
    EXPECT_FALSE(c.open());
}

TEST(GdbClientTest, MonitorOutputUpToItsLimitIsTaken) {
    FakeStub stub([](const std::string& p) -> std::string {
        if (p.rfind("qRcmd,", 0) != 0) return framed("");
        return framed("O" + GdbClient::toHex("abcd")) + framed("O" + GdbClient::toHex("ef")) +
               framed("OK");
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    EXPECT_EQ(c.monitor("x", 6), "abcdef");
    EXPECT_THROW(c.monitor("x", 5), GdbError);
}

// Where the packet log breaks what went over the wire into lines.
struct LogPiecesRow {
    const char* name;
    std::string bytes;
    std::vector<std::string> pieces;
};

class GdbLogPieces : public ::testing::TestWithParam<LogPiecesRow> {};

TEST_P(GdbLogPieces, APacketStandsOnALineOfItsOwn) {
    const LogPiecesRow& c = GetParam();
    std::vector<std::string> pieces;
    size_t at = 0;
    for (size_t length : zqhost::gdbLogPieces(c.bytes)) {
        EXPECT_GT(length, 0u);
        pieces.push_back(c.bytes.substr(at, length));
        at += length;
    }
    EXPECT_EQ(at, c.bytes.size());
    EXPECT_EQ(pieces, c.pieces);
}

const LogPiecesRow kLogPieces[] = {
    {"Nothing", "", {}},
    {"APacket", "$OK#9a", {"$OK#9a"}},
    {"AnAcknowledgementThenAPacket", "+$OK#9a", {"+", "$OK#9a"}},
    {"TwoPacketsAndAnAcknowledgement", "$a#61$b#62+", {"$a#61", "$b#62", "+"}},
    {"APacketBegunAgain", "$T05th$OK#9a", {"$T05th", "$OK#9a"}},
    {"AnUnfinishedPacket", "+$O4142", {"+", "$O4142"}},
    {"AChecksumCutShort", "$OK#9", {"$OK#9"}},
    {"StrayBytesAndTheBreakByte", "x\x03\x1b[2J", {"x\x03\x1b[2J"}},
    {"AcknowledgementsApartFromStrayBytes", "++-x#y+$a#61", {"++-", "x#y", "+", "$a#61"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, GdbLogPieces, ::testing::ValuesIn(kLogPieces), zqtest::RowName{});

// The log's lines without their times, and whether the times run forward.
std::vector<std::string> logLines(const std::string& text, bool& inOrder) {
    std::vector<std::string> lines;
    double last = 0;
    inOrder = true;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        double seconds = std::stod(line.substr(0, 11));
        inOrder = inOrder && seconds >= last;
        last = seconds;
        lines.push_back(line.substr(12));
    }
    return lines;
}

// A request, its acknowledgement and answer, the break byte, and a stub that sends terminal
// bytes instead of an answer until the deadline: all of it in the log, escaped, in order.
TEST(GdbLogTest, EverythingSaidIsLoggedInOrderAndEscaped) {
    zqtest::TempDir dir;
    FakeStub stub([](const std::string& p) -> std::string {
        if (p == "?") return framed("T05thread:01;");
        if (p == "\x03") return framed("T02thread:01;");
        return "\x1b[2J\n";
    });
    {
        zqhost::GdbLog log(dir.file("gdb.log"));
        GdbClient c(stub.takeClient());
        c.setTimeout(300ms);
        c.setLog(&log);
        EXPECT_EQ(c.request("?", true), "T05thread:01;");
        c.sendBreak();
        EXPECT_EQ(c.receive(), "T02thread:01;");
        EXPECT_THROW(c.request("g"), GdbError);
        EXPECT_EQ(log.failure(), "");
    }
    std::string text = zqtest::readFile(dir.file("gdb.log"));
    for (char ch : text) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << int(ch);
    bool inOrder = false;
    auto lines = logLines(text, inOrder);
    EXPECT_TRUE(inOrder) << text;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, 30), "   zqhost's gdb packets, begun") << text;
    std::vector<std::string> rest(lines.begin() + 1, lines.end());
    std::vector<std::string> expected{"-> $?#3f",
                                      "<- +",
                                      "<- " + framed("T05thread:01;"),
                                      "-> +",
                                      "-> \\x03",
                                      "<- " + framed("T02thread:01;"),
                                      "-> +",
                                      "-> $g#67",
                                      "<- +",
                                      "<- \\x1B[2J\\x0A",
                                      "   the gdb stub did not answer in time"};
    EXPECT_EQ(rest, expected) << text;
}

// A flood cannot fill the disk: the file, every line's time and direction counted, stays
// within the limit; past it one line says the log is full, no more packets come, and the error
// that ended the connection is still the log's last line. Floods of long lines and of lines of
// a byte each (a `$` begins a line of its own: the prefix is most of what is written).
struct LogFloodRow {
    const char* name;
    std::string bytes;  // received, over and over
    uint64_t times;
};

class GdbLogFloods : public ::testing::TestWithParam<LogFloodRow> {};

TEST_P(GdbLogFloods, StayWithinTheLimitAndEndWithTheCause) {
    zqtest::TempDir dir;
    {
        zqhost::GdbLog log(dir.file("gdb.log"));
        for (uint64_t i = 0; i < GetParam().times; ++i) log.received(GetParam().bytes);
        log.note("the gdb stub did not answer in time");
    }
    std::string text = zqtest::readFile(dir.file("gdb.log"));
    EXPECT_LE(text.size(), zqhost::GdbLog::kLimitBytes);
    EXPECT_GT(text.size(), zqhost::GdbLog::kLimitBytes - zqhost::GdbLog::kOwnRoomBytes - 0x100000);
    const std::string full = "    the log is full (64 MiB): no more packets are written\n";
    const std::string cause = "    the gdb stub did not answer in time\n";
    ASSERT_GT(text.size(), full.size() + cause.size() + 24);
    EXPECT_EQ(text.substr(text.size() - cause.size()), cause);
    size_t fullAt = text.size() - cause.size() - 11 - full.size();
    EXPECT_EQ(text.substr(fullAt, full.size()), full) << text.substr(fullAt - 100);
    EXPECT_EQ(text.find("the log is full"), fullAt + 4);
}

const LogFloodRow kLogFloods[] = {
    {"LongLines", std::string(size_t{1} << 20, 'x'), 80},
    {"DollarSigns", std::string(size_t{1} << 16, '$'), 64},
};

INSTANTIATE_TEST_SUITE_P(Floods, GdbLogFloods, ::testing::ValuesIn(kLogFloods), zqtest::RowName{});

TEST(GdbLogTest, AFileThatCannotBeWrittenIsAHostError) {
    zqtest::TempDir dir;
    try {
        zqhost::GdbLog log(dir.file("no/such/folder/gdb.log"));
        ADD_FAILURE() << "opened";
    } catch (const zqhost::HostError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write the gdb log " +
                                             dir.file("no/such/folder/gdb.log") + ": the folder " +
                                             dir.file("no/such/folder") + " does not exist");
        // The folder is never made.
        EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
    }
}

// The stub's PacketSize, clamped, sets the length of every `m` read.
struct PacketSizeRow {
    const char* name;
    const char* features;
    uint32_t maxRead;
};

class LivePacketSize : public ::testing::TestWithParam<PacketSizeRow> {};

TEST_P(LivePacketSize, TheMemoryReadsFollowTheStubsPacketSizeWithinBounds) {
    const PacketSizeRow& row = GetParam();
    std::mutex mutex;
    std::vector<std::string> reads;
    FakeStub stub([&](const std::string& p) {
        if (p.rfind("qSupported", 0) == 0) return framed(row.features);
        if (p[0] != 'm') return pcAnswer(p);
        uint32_t addr = 0, len = 0;
        std::sscanf(p.c_str(), "m%x,%x", &addr, &len);
        if (addr >= 0x400000) {
            std::lock_guard lock(mutex);
            reads.push_back(p);
        }
        std::string bytes(len, '\x5a');
        return framed(GdbClient::toHex(bytes));
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    EXPECT_EQ(live.maxRead(), row.maxRead);
    std::vector<uint8_t> block(0x40000);
    ASSERT_TRUE(live.readLinear(0x400000, block.data(), 0x40000));
    EXPECT_EQ(block.back(), 0x5a);
    std::lock_guard lock(mutex);
    // No read crosses a page, so that one that fails loses only its page; with reads of
    // less than a page, a page's second one goes once its first came back.
    const uint32_t length = std::min<uint32_t>(row.maxRead, 0x1000);
    ASSERT_EQ(reads.size(), 0x40000 / length);
    std::sort(reads.begin(), reads.end(), [](const std::string& a, const std::string& b) {
        return std::stoul(a.substr(1), nullptr, 16) < std::stoul(b.substr(1), nullptr, 16);
    });
    for (size_t i = 0; i < reads.size(); ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "m%x,%x", 0x400000 + static_cast<unsigned>(i) * length,
                      length);
        EXPECT_EQ(reads[i], want);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LivePacketSize,
    ::testing::Values(PacketSizeRow{"Qemus", "PacketSize=1000;qXfer:features:read+", 0x800},
                      PacketSizeRow{"NoneNamed", "qXfer:features:read+", 0x800},
                      PacketSizeRow{"Zero", "PacketSize=0", 0x200},
                      PacketSizeRow{"Tiny", "PacketSize=21", 0x200},
                      PacketSizeRow{"TheSmallestTaken", "PacketSize=400", 0x200},
                      PacketSizeRow{"Larger", "PacketSize=4000", 0x2000},
                      PacketSizeRow{"TheLargestTaken", "PacketSize=20000", 0x10000},
                      PacketSizeRow{"Huge", "PacketSize=ffffffffffffffff", 0x10000},
                      PacketSizeRow{"TooLongANumber", "PacketSize=10000000000000000", 0x800},
                      PacketSizeRow{"NotANumber", "PacketSize=4k", 0x800}),
    zqtest::RowName{});

TEST(LiveTargetTest, StateAndTablesOfTheGuestBecomeTheMachines) {
    FakeStub stub([](const std::string& p) { return pcAnswer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    const auto& s = live.state();
    EXPECT_EQ(s.registers.eax, 1u);
    EXPECT_EQ(s.registers.esp, 8u);
    EXPECT_EQ(s.registers.eip, 0x100123u);
    EXPECT_EQ(s.registers.eflags, 0x46u);
    EXPECT_EQ(s.registers.cs, 0x08);
    EXPECT_EQ(s.registers.fs, 0);
    EXPECT_EQ(s.ldt.selector, 0x18);
    EXPECT_EQ(s.ldt.base, 0x2000u);
    EXPECT_EQ(live.maxRead(), 0x800u);
    ASSERT_EQ(live.gdt().size(), 5u);
    ASSERT_EQ(live.ldt().size(), 2u);

    auto& m = zqm::machine();
    m.reset();
    // An entry the machine itself holds stays the machine's.
    auto own = zqm::Descriptor::make(0x5000, 0xFF, 0xF3);
    m.ldt().set(0, own);
    live.install(m);
    EXPECT_EQ(m.ldt().entry(0), own);
    EXPECT_EQ(m.ldt().entry(1), zqm::Descriptor::make(0x120000, 0xFFF, 0xF3, false, true));
    EXPECT_EQ(m.gdt().entry(1), zqm::Descriptor::make(0, 0xFFFFF, 0x9A, true, true));
    uint32_t limit = 0;
    EXPECT_TRUE(zqm::lsl32(0x0F, limit));
    EXPECT_EQ(limit, 0xFFFu);

    // Memory on demand: a page the guest maps, one it does not, and a read across both.
    uint8_t b = 0;
    EXPECT_TRUE(m.memory().read(0x4F123, &b, 1));
    EXPECT_EQ(b, 0x4F);
    EXPECT_FALSE(m.memory().read(0x50000, &b, 1));
    std::vector<uint8_t> two(0x2000);
    EXPECT_FALSE(m.memory().read(0x4F000, two.data(), 0x2000));
    // Supplied pages are never written.
    EXPECT_FALSE(m.memory().write(0x4F000, &b, 1));
    auto packets = stub.packets();
    for (const auto& p : packets)
        EXPECT_TRUE(p[0] != 'M' && p[0] != 'X' && p[0] != 'G' && p[0] != 'P') << p;
    m.reset();
}

TEST(LiveTargetTest, BlockReadsTakeLargePacketsAndPagesAreKeptUntilTheGuestRuns) {
    std::mutex mutex;
    std::vector<std::string> reads;
    FakeStub stub([&](const std::string& p) {
        std::lock_guard lock(mutex);
        return pcAnswer(p, &reads);
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    auto& m = zqm::machine();
    m.reset();
    live.install(m);
    auto memoryReads = [&] {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& r : reads)
            if (std::stoul(r.substr(1), nullptr, 16) >= 0x20000) out.push_back(r);
        return out;
    };
    std::vector<uint8_t> block(0x10000);
    ASSERT_TRUE(m.memory().read(0x20000, block.data(), 0x10000));
    EXPECT_EQ(block[0x5000], 0x25);
    auto first = memoryReads();
    ASSERT_FALSE(first.empty());
    for (const auto& r : first) EXPECT_EQ(r.substr(r.find(',')), ",800") << r;
    EXPECT_EQ(first.front(), "m20000,800");
    EXPECT_EQ(first.back(), "m2f800,800");
    // Read again: from the cache.
    ASSERT_TRUE(m.memory().read(0x20010, block.data(), 0x100));
    EXPECT_EQ(memoryReads(), first);
    // The guest steps: its memory is read anew.
    live.step();
    ASSERT_TRUE(m.memory().read(0x20010, block.data(), 0x100));
    EXPECT_EQ(memoryReads().size(), first.size() + 2);
    m.reset();
}

// The same small PC with its RAM (4 MiB) in a file as well: paging on (CR3 0x200000), the
// first 4 MiB mapped to themselves but for page 0x30 (at 0x380000) and page 0x50 (not
// present), the next 4 MiB not present, the 4 MiB after them through a page table outside the
// file (at 16 MiB, device memory say). Its RAM holds 0xA5 ^ the page number, the LDT's
// entry 1 has its base at 0x130000; the stub answers ramPcAnswer(), from the same bytes.
struct RamPc {
    static constexpr uint32_t kSize = 0x400000, kDirectory = 0x200000, kTable = 0x201000;
    std::shared_ptr<std::vector<uint8_t>> bytes = std::make_shared<std::vector<uint8_t>>(kSize);
    RamPc() {
        auto& b = *bytes;
        for (uint32_t a = 0; a < kSize; ++a) b[a] = static_cast<uint8_t>(0xA5 ^ (a >> 12));
        // The GDT as the stub has it: the file is the stub's guest's.
        std::memset(&b[0x1000], 0x01, 0x28);
        std::memcpy(&b[0x1008], "\xff\xff\x00\x00\x00\x9a\xcf\x00", 8);
        std::memcpy(&b[0x2008], "\xff\x0f\x00\x00\x13\xf3\x40\x00", 8);
        std::memset(&b[kDirectory], 0, 0x1000);
        entry(kDirectory, 0, kTable | 1);
        entry(kDirectory, 2, 0x1000000 | 1);
        for (uint32_t page = 0; page < 0x400; ++page) entry(kTable, page, page << 12 | 1);
        entry(kTable, 0x30, 0x380000 | 1);
        entry(kTable, 0x50, 0);
    }
    void entry(uint32_t table, uint32_t index, uint32_t value) {
        std::memcpy(&(*bytes)[table + index * 4], &value, 4);
    }
    const uint8_t* at(uint32_t physical) const { return bytes->data() + physical; }
    std::unique_ptr<zqhost::SharedRam> file() const {
        return std::make_unique<zqhost::SharedRam>(
            std::shared_ptr<const uint8_t>(bytes, bytes->data()), kSize);
    }
};

// The stub of the PC whose RAM is `guest` (RamPc's bytes, or a copy of them): linear reads
// of the first 4 MiB translated through its page table, the rest as pcAnswer() has it.
std::string ramPcAnswer(const std::shared_ptr<const std::vector<uint8_t>>& guest,
                        const std::string& p) {
    if (p.empty() || p[0] != 'm') return pcAnswer(p);
    uint32_t addr = 0, len = 0;
    std::sscanf(p.c_str(), "m%x,%x", &addr, &len);
    if (len > 0x800) return framed("E22");
    std::string bytes;
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t a = addr + i;
        bool legacy = a >= 0xA0000 && a < 0x100000;
        uint8_t b = static_cast<uint8_t>(a >> 12);
        if (a < 0x400000 && !legacy) {
            uint32_t entry = 0;
            std::memcpy(&entry, guest->data() + RamPc::kTable + (a >> 12) * 4, 4);
            if (!(entry & 1)) return framed(bytes.empty() ? "E14" : GdbClient::toHex(bytes));
            uint32_t physical = (entry & ~0xFFFu) | (a & 0xFFF);
            if (physical < RamPc::kSize) b = (*guest)[physical];
        }
        bytes.push_back(static_cast<char>(b));
    }
    return framed(GdbClient::toHex(bytes));
}

TEST(LiveTargetTest, WithTheRamFileMemoryAndTablesComeFromItAndOnlyTheRestFromTheStub) {
    RamPc ram;
    FakeStub stub([&ram](const std::string& p) { return ramPcAnswer(ram.bytes, p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c), ram.file());
    ASSERT_EQ(live.ldt().size(), 2u);
    EXPECT_EQ(live.ldt()[1], zqm::Descriptor::make(0x130000, 0xFFF, 0xF3, false, true));
    EXPECT_EQ(live.gdt()[1], zqm::Descriptor::make(0, 0xFFFFF, 0x9A, true, true));

    // Pages of RAM are the file's own bytes, through the guest's page tables.
    struct Page {
        uint32_t number;
        const uint8_t* bytes;
    };
    for (Page p :
         {Page{0x4F, ram.at(0x4F000)}, Page{0x30, ram.at(0x380000)}, Page{0x9F, ram.at(0x9F000)},
          Page{0x100, ram.at(0x100000)}, Page{0x3FF, ram.at(0x3FF000)}, Page{0x50, nullptr},
          Page{0x400, nullptr}, Page{0xFFFFF, nullptr}})
        EXPECT_EQ(live.page(p.number, 0), p.bytes) << std::hex << p.number;
    // The legacy area is the stub's.
    const uint8_t* video = live.page(0xB8, 0);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video[0], 0xB8);
    // A read across RAM and the legacy area takes each from its own.
    std::vector<uint8_t> block(0x1000);
    ASSERT_TRUE(live.readLinear(0x9F800, block.data(), 0x1000));
    EXPECT_EQ(block[0], 0xA5 ^ 0x9F);
    EXPECT_EQ(block[0x7FF], 0xA5 ^ 0x9F);
    EXPECT_EQ(block[0x800], 0xA0);
    // A page that is not present is absent, without asking the stub.
    EXPECT_FALSE(live.readLinear(0x4FF00, block.data(), 0x200));
    auto memoryReads = [&] {
        std::vector<uint32_t> out;
        for (const auto& p : stub.packets())
            if (p[0] == 'm')
                out.push_back(static_cast<uint32_t>(std::stoul(p.substr(1), nullptr, 16)));
        return out;
    };
    // The stub is asked for the GDT, the LDT, the IDT and the code at EIP once, at the start,
    // to tell that the file is this guest's; after that only for the legacy area.
    auto reads = memoryReads();
    const std::vector<uint32_t> check{0x1000, 0x2000, 0x0, 0x100000};
    ASSERT_GE(reads.size(), check.size() + 1);
    EXPECT_EQ(std::vector<uint32_t>(reads.begin(), reads.begin() + 4), check);
    for (size_t i = check.size(); i < reads.size(); ++i) {
        EXPECT_GE(reads[i], 0xA0000u) << std::hex << reads[i];
        EXPECT_LT(reads[i], 0x100000u) << std::hex << reads[i];
    }

    // Where a table is not in the file, the stub walks it: every page it cannot translate
    // itself is the stub's from then on, this one and the next through the same table alike.
    for (uint32_t number : {0x800u, 0x801u, 0x400u}) {
        const uint8_t* stubs = live.page(number, 0);
        ASSERT_NE(stubs, nullptr) << std::hex << number;
        EXPECT_EQ(stubs[0], static_cast<uint8_t>(number)) << std::hex << number;
    }
    // RAM is still the file's.
    EXPECT_EQ(live.page(0x4F, 0), ram.at(0x4F000));

    // The tables walked are kept while the guest stands still, and walked again once it ran.
    ram.entry(RamPc::kTable, 0x4F, 0x390000 | 1);
    EXPECT_EQ(live.page(0x4F, 0), ram.at(0x4F000));
    live.step();
    EXPECT_EQ(live.page(0x4F, 0), ram.at(0x390000));
    // And a page that is not present is absent again, without the stub.
    size_t before = memoryReads().size();
    EXPECT_EQ(live.page(0x50, 0), nullptr);
    EXPECT_EQ(memoryReads().size(), before);
    // And the guest's writes show without a copy.
    (*ram.bytes)[0x390010] = 0x5C;
    EXPECT_EQ(live.page(0x4F, 0)[0x10], 0x5C);
}

// With the RAM file, the machine's memory passes the pages the file's tables say are not
// present in one step each run, without the stub; once the walk met a table the file does not
// hold, those pages are the stub's to say, and none is known to be absent.
TEST(LiveTargetTest, WithTheRamFileThePagesItsTablesLeaveOutArePassedUntilATableIsOutsideIt) {
    RamPc ram;
    FakeStub stub([&ram](const std::string& p) { return ramPcAnswer(ram.bytes, p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c), ram.file());
    zqm::GuestMemory memory;
    memory.setPageSource(&live);
    size_t packets = stub.packets().size();
    struct Row {
        uint32_t linear, size, absent;
    };
    for (Row row : {Row{0x50000, 0x3000, 0x1000},       // one page of the table left out
                    Row{0x50800, 0x800, 0x800},         // from within it
                    Row{0x4F000, 0x2000, 0},            // a page of RAM
                    Row{0xB8000, 0x1000, 0},            // the legacy area, the stub's
                    Row{0x400000, 0x400000, 0x400000},  // a directory entry not present
                    Row{0x3FF000, 0x2000, 0}}) {
        EXPECT_EQ(memory.absentRun(row.linear, row.size, zqm::View::debuggee), row.absent)
            << std::hex << row.linear;
        EXPECT_EQ(live.page(row.linear / 0x1000, 0) == nullptr, row.absent != 0)
            << std::hex << row.linear;
    }
    // The stub is asked for the legacy page alone.
    auto sent = stub.packets();
    ASSERT_GT(sent.size(), packets);
    for (size_t i = packets; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].rfind("mb8", 0), 0u) << sent[i];
    // The table at 16 MiB is not in the file.
    EXPECT_EQ(memory.absentRun(0x800000, 0x1000, zqm::View::debuggee), 0u);
    EXPECT_NE(live.page(0x800, 0), nullptr);
    EXPECT_EQ(memory.absentRun(0x50000, 0x1000, zqm::View::debuggee), 0u);
    // Walked anew once the guest ran.
    live.step();
    EXPECT_EQ(memory.absentRun(0x50000, 0x1000, zqm::View::debuggee), 0x1000u);
    EXPECT_EQ(live.takeError(), "");
}

// The RAM file cut by another process, while the guest stands and while it runs: a page past
// the file's new end is no longer RAM in it, and is the stub's to read; nothing faults.
TEST(LiveTargetTest, ARamFileThatShrinksIsReadThroughTheStubPastItsEnd) {
    RamPc ram;
    zqtest::TempDir dir;
    std::string path = dir.file("guest.ram");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(ram.bytes->data()),
                  static_cast<std::streamsize>(ram.bytes->size()));
    }
    auto guest = std::make_shared<const std::vector<uint8_t>>(*ram.bytes);
    FakeStub stub([guest](const std::string& p) { return ramPcAnswer(guest, p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c), zqhost::SharedRam::open(path));
    const uint8_t* mapped = live.page(0x3FF, 0);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[0], 0xA5 ^ 0xFF);
    auto reads = [&] {
        std::vector<std::string> out;
        for (const auto& p : stub.packets())
            if (p[0] == 'm') out.push_back(p);
        return out;
    };
    size_t before = reads().size();

    // Cut while the guest stands: the page's first read through the file meets the cut.
    std::filesystem::resize_file(path, 0x300000);
    std::vector<uint8_t> block(0x1000);
    ASSERT_TRUE(live.readLinear(0x3FF000, block.data(), 0x1000));
    EXPECT_EQ(block, std::vector<uint8_t>(0x1000, 0xA5 ^ 0xFF));
    EXPECT_GT(reads().size(), before) << "read through the stub";
    const uint8_t* stubs = live.page(0x3FE, 0);
    ASSERT_NE(stubs, nullptr);
    EXPECT_EQ(stubs[0x10], 0xA5 ^ 0xFE);
    // What is still in the file is the file's.
    EXPECT_EQ(live.page(0x2FF, 0), mapped - 0x100000);

    // Cut while it runs, below its page tables: every page is the stub's after the stop.
    std::filesystem::resize_file(path, 0x100000);
    live.step();
    ASSERT_TRUE(live.readLinear(0x150000, block.data(), 0x1000));
    EXPECT_EQ(block, std::vector<uint8_t>(0x1000, static_cast<uint8_t>(0xA5 ^ 0x150)));
    ASSERT_TRUE(live.readLinear(0x4F000, block.data(), 0x10));
    EXPECT_EQ(block[0], 0xA5 ^ 0x4F);
    EXPECT_EQ(live.ldt().size(), 2u);
}

// A file that differs from what the stub reads in the guest's tables or its code holds another
// guest's RAM, or none: it is refused at the start rather than read. One that differs elsewhere
// (the guest's data) is this guest's.
TEST(LiveTargetTest, ARamFileThatIsNotTheGuestsIsRefused) {
    struct Row {
        const char* name;
        std::function<void(RamPc&)> change;  // the file, not the guest
        const char* refused;                 // why, as the error says; null: taken
    };
    const Row rows[] = {
        {"TheGdtsFirstByte", [](RamPc& r) { (*r.bytes)[0x1000] ^= 0xFF; },
         "the GDT at 00001000 reads otherwise through the stub"},
        {"TheGdtsLastByte", [](RamPc& r) { (*r.bytes)[0x1027] ^= 0xFF; },
         "the GDT at 00001000 reads otherwise through the stub"},
        {"TheLdt", [](RamPc& r) { (*r.bytes)[0x200C] ^= 0xFF; },
         "the LDT at 00002000 reads otherwise through the stub"},
        {"TheIdt", [](RamPc& r) { (*r.bytes)[0x3FF] ^= 0xFF; },
         "the IDT at 00000000 reads otherwise through the stub"},
        // The same GDT and LDT pages, another guest's code where this one stands.
        {"TheCodeAtEip", [](RamPc& r) { (*r.bytes)[0x1001FF] ^= 0xFF; },
         "the code at CS:EIP at 00100000 reads otherwise through the stub"},
        // Its page tables map the GDT's page elsewhere, to the same bytes but for one.
        {"ThePageTables",
         [](RamPc& r) {
             std::memcpy(&(*r.bytes)[0x381000], &(*r.bytes)[0x1000], 0x1000);
             (*r.bytes)[0x381010] ^= 0xFF;
             r.entry(RamPc::kTable, 1, 0x381000 | 1);
         },
         "the GDT at 00001000 reads otherwise through the stub"},
        // A file of zeros: no tables map anything where the stub reads the GDT.
        {"Zeros", [](RamPc& r) { std::fill(r.bytes->begin(), r.bytes->end(), 0); },
         "the GDT at 00001000 reads otherwise through the stub"},
        // Its tables map the places read to pages outside it, which only the stub could read.
        {"RandomBytes",
         [](RamPc& r) {
             uint32_t x = 29;
             for (auto& b : *r.bytes) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
         },
         "it holds none of the guest's tables and code at this stop"},
        {"PastTheGdt", [](RamPc& r) { (*r.bytes)[0x1028] ^= 0xFF; }, nullptr},
        {"ElsewhereInRam", [](RamPc& r) { (*r.bytes)[0x4F000] ^= 0xFF; }, nullptr},
    };
    for (const Row& row : rows) {
        RamPc ram;
        auto guest = std::make_shared<const std::vector<uint8_t>>(*ram.bytes);
        row.change(ram);
        zqtest::TempDir dir;
        zqhost::GdbLog log(dir.file("gdb.log"));
        FakeStub stub([guest](const std::string& p) { return ramPcAnswer(guest, p); });
        GdbClient c(stub.takeClient());
        c.setTimeout(2000ms);
        c.setLog(&log);
        if (!row.refused) {
            EXPECT_NO_THROW(zqhost::LiveTarget(std::move(c), ram.file())) << row.name;
            continue;
        }
        try {
            zqhost::LiveTarget live(std::move(c), ram.file());
            ADD_FAILURE() << row.name << ": taken";
        } catch (const GdbError& e) {
            std::string expected =
                std::string("the RAM file (--gdb-ram) is not this guest's RAM: ") + row.refused;
            EXPECT_EQ(e.what(), expected) << row.name;
            if (std::string(e.what()) != expected) continue;
            // The log ends with why.
            std::string text = zqtest::readFile(dir.file("gdb.log"));
            EXPECT_TRUE(text.ends_with("    " + expected + "\n")) << row.name << "\n" << text;
        }
    }
}

// Answers a stub has no business giving, at attach and to `c`: console output (an `O` packet)
// is passed over wherever it comes; an answer to `c` that is not a stop reply, an answer more
// than was asked for and a malformed one end the connection, with the error as the log's last
// line; an ended guest too.
struct OddAnswerRow {
    const char* name;
    Answer answer;
    const char* error;  // null: none, and `c` ends at the stop that follows
};

class LiveOddAnswers : public ::testing::TestWithParam<OddAnswerRow> {};

TEST_P(LiveOddAnswers, ConsoleOutputIsPassedOverAndAnythingElseEndsTheConnection) {
    const OddAnswerRow& row = GetParam();
    zqtest::TempDir dir;
    std::optional<zqhost::LiveTarget::Stop> stop;
    std::string error;
    bool connected = true;
    FakeStub stub(row.answer);
    {
        zqhost::GdbLog log(dir.file("gdb.log"));
        GdbClient c(stub.takeClient());
        c.setTimeout(1000ms);
        c.setLog(&log);
        try {
            zqhost::LiveTarget live(std::move(c));
            EXPECT_EQ(live.ldt().size(), 2u) << row.name;
            int looks = 0;
            stop = live.run([&] { return ++looks == 20; }, 10ms);
        } catch (const GdbError& e) {
            error = e.what();
            connected = false;
        }
    }
    std::string text = zqtest::readFile(dir.file("gdb.log"));
    auto packets = stub.packets();
    auto registerReads = std::count_if(packets.begin(), packets.end(),
                                       [](const std::string& p) { return p.starts_with("qRcmd"); });
    if (!row.error) {
        EXPECT_EQ(error, "") << row.name;
        ASSERT_TRUE(stop) << row.name;
        EXPECT_EQ(stop->kind, zqhost::LiveTarget::StopKind::Breakpoint) << row.name;
        EXPECT_EQ(registerReads, 2) << row.name << ": the registers read again at the stop";
        return;
    }
    EXPECT_EQ(error, row.error) << row.name;
    EXPECT_FALSE(connected);
    EXPECT_TRUE(text.ends_with("    " + std::string(row.error) + "\n")) << row.name << "\n" << text;
}

const std::string kConsole = framed("O" + GdbClient::toHex("hello\n"));
const std::string kStop = framed("T05thread:01;");

// pcAnswer, with a guest that stops at a breakpoint once it runs, and `before` sent ahead of
// the answer to packets that begin with `prefix` (`instead` of it, when given).
Answer ahead(std::string prefix, std::string before, std::optional<std::string> instead = {}) {
    return [=](const std::string& p) {
        std::string a = p == "c" ? kStop : pcAnswer(p);
        if (!p.starts_with(prefix)) return a;
        return before + instead.value_or(a);
    };
}

const OddAnswerRow kOddAnswers[] = {
    {"ConsoleOutputBeforeTheStop", ahead("c", kConsole), nullptr},
    {"ConsoleOutputBeforeQSupportedsAnswer", ahead("qSupported", kConsole), nullptr},
    {"ConsoleOutputBeforeTheAnswerToTheQuestionMark", ahead("?", kConsole), nullptr},
    {"ConsoleOutputBeforeAMemoryRead", ahead("m", kConsole + kConsole), nullptr},
    {"OkForC", ahead("c", framed("OK")),
     "the gdb stub answered \"c\" with \"OK\", which is not a stop reply"},
    {"AnErrorForC", ahead("c", framed("E01")),
     "the gdb stub answered \"c\" with \"E01\", which is not a stop reply"},
    {"AnErrorAfterConsoleOutputForC", ahead("c", kConsole + framed("E01")),
     "the gdb stub answered \"c\" with \"E01\", which is not a stop reply"},
    // The first read answered twice: the second answer would be taken for the next read's.
    {"AStaleAnswerToAMemoryRead",
     [](const std::string& p) { return p[0] == 'm' ? pcAnswer(p) + pcAnswer(p) : pcAnswer(p); },
     "the gdb stub sent an answer nothing asked for: \"0101010101010101ffff0000009acf0001010101..."
     "\""},
    {"AStaleAnswerBeforeQSupportedsAnswer", ahead("qSupported", framed("OK")),
     "the gdb stub sent an answer nothing asked for: \"PacketSize=1000;qXfer:features:read+\""},
    {"AMalformedMemoryAnswer",
     [](const std::string& p) { return p[0] == 'm' ? framed("0g") : pcAnswer(p); },
     "the gdb stub sent a malformed answer to a memory read"},
    {"TheGuestEnded", ahead("c", "", framed("W00")), "the guest has ended"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LiveOddAnswers, ::testing::ValuesIn(kOddAnswers), zqtest::RowName{});

TEST(LiveTargetTest, RunStopsAtTheGuestsOwnStopOrBreaksItWhenAsked) {
    FakeStub stub([](const std::string& p) { return pcAnswer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    EXPECT_EQ(live.step().kind, zqhost::LiveTarget::StopKind::Step);
    int looks = 0;
    auto stop = live.run([&] { return ++looks == 3; }, 10ms);
    EXPECT_EQ(stop.kind, zqhost::LiveTarget::StopKind::Interrupted);
    EXPECT_EQ(looks, 3);
}

// An emulator slowed down by a busy machine: the step's stop reply comes late, and a break
// that came first would have stopped the guest short of the step. The break, once it is sent,
// finds the guest stopped and has no answer of its own.
TEST(LiveTargetTest, AStepWaitsForItsStopReplyAsLongAsForAnyAnswer) {
    std::atomic<bool> broken{false};
    FakeStub stub([&](const std::string& p) {
        if (p == "s") {
            std::this_thread::sleep_for(2500ms);
            return framed("T05thread:01;");
        }
        if (p == "\x03") {
            broken = true;
            return std::string();
        }
        return pcAnswer(p);
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(4000ms);
    zqhost::LiveTarget live(std::move(c));
    EXPECT_EQ(live.step().kind, zqhost::LiveTarget::StopKind::Step);
    EXPECT_FALSE(broken);
    EXPECT_TRUE(live.connected());
}

// The late reply met by the break: still the step, not an interruption.
TEST(LiveRunControl, AStepsLateTrapAfterTheBreakIsStillTheStep) {
    FakeStub stub([&](const std::string& p) {
        if (p == "s") return std::string();
        if (p == "\x03") return framed("T05thread:01;");
        return pcAnswer(p);
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(300ms);
    EXPECT_EQ(zqhost::stepGuest(c).kind, zqhost::LiveStopKind::Step);
    auto packets = stub.packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1], "\x03");
}

TEST(LiveTargetTest, AStepThatDoesNotStopIsBrokenAndAnEndedGuestEndsTheConnection) {
    FakeStub stub([](const std::string& p) {
        if (p == "s") return std::string();  // halted, waiting for an interrupt
        if (p == "c") return framed("W00");
        return pcAnswer(p);
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(1000ms);  // the step waits this long before the break
    zqhost::LiveTarget live(std::move(c));
    EXPECT_EQ(live.step().kind, zqhost::LiveTarget::StopKind::Interrupted);
    auto packets = stub.packets();
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(std::find(packets.begin(), packets.end(), "\x03") -
                  std::find(packets.begin(), packets.end(), "s"),
              1);
    try {
        live.run([] { return false; }, 10ms);
        ADD_FAILURE() << "no error";
    } catch (const GdbError& e) {
        EXPECT_EQ(std::string(e.what()), "the guest has ended");
    }
    EXPECT_FALSE(live.connected());
}

// A stub that keeps breakpoints as QEMU's does: `Z` and `z` answered OK (or, for the kinds it
// lacks, with an empty reply, or refused for a breakpoint it does not hold), the guest's run
// ended by the first stop reply in `stops`.
struct PointStub {
    std::mutex mutex;
    std::vector<std::string> held;
    std::vector<std::string> stops;
    bool hardware = true;
    bool watches = true;

    std::string answer(const std::string& p) {
        std::lock_guard lock(mutex);
        if (p[0] == 'Z' || p[0] == 'z') {
            if ((p[1] == '1' && !hardware) || ((p[1] == '2' || p[1] == '4') && !watches))
                return framed("");
            std::string point = p.substr(1);
            auto at = std::find(held.begin(), held.end(), point);
            if (p[0] == 'Z') {
                held.push_back(point);
                return framed("OK");
            }
            if (at == held.end()) return framed("E22");
            held.erase(at);
            return framed("OK");
        }
        if (p == "c") {
            if (stops.empty()) return std::string();
            std::string stop = stops.front();
            stops.erase(stops.begin());
            return framed(stop);
        }
        if (p == "D") return framed("OK");
        return pcAnswer(p);
    }
};

struct PointKindRow {
    const char* name;
    bool hardware;
    const char* firstPacket;  // what the breakpoint at 0x100123 is set with at last
    const char* shown;
};

class LivePointKinds : public ::testing::TestWithParam<PointKindRow> {};

TEST_P(LivePointKinds, ABreakpointIsAHardwareOneWhereTheStubHasThemElseASoftwareOne) {
    PointStub points;
    points.hardware = GetParam().hardware;
    FakeStub stub([&](const std::string& p) { return points.answer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    const auto& b = live.addBreak(0x100123);
    EXPECT_EQ(zqhost::pointText(b), GetParam().shown);
    // A second one at the same place is the first.
    live.addBreak(0x100123);
    ASSERT_EQ(live.points().size(), 1u);
    {
        std::lock_guard lock(points.mutex);
        ASSERT_EQ(points.held.size(), 1u);
        EXPECT_EQ("Z" + points.held[0], GetParam().firstPacket);
    }
    live.detach();
    std::lock_guard lock(points.mutex);
    EXPECT_TRUE(points.held.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LivePointKinds,
    ::testing::Values(PointKindRow{"Hardware", true, "Z1,100123,1", "#1 x 00100123 hw"},
                      PointKindRow{"Software", false, "Z0,100123,1", "#1 x 00100123 sw"}),
    zqtest::RowName{});

TEST(LivePoints, AStubWithoutWatchpointsOrThatRefusesSaysSo) {
    PointStub points;
    points.watches = false;
    FakeStub stub([&](const std::string& p) {
        if (p.rfind("Z1,5000", 0) == 0) return framed("E01");
        return points.answer(p);
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    struct Row {
        std::function<void()> call;
        const char* message;
    };
    const Row rows[] = {
        {[&] { live.addWatch(zqhost::PointKind::Write, 0x302000, 4); }, "no write watchpoints"},
        {[&] { live.addWatch(zqhost::PointKind::Access, 0x302000, 4); }, "no access watchpoints"},
        {[&] { live.addWatch(zqhost::PointKind::Write, 0xFFFFFFFE, 4); }, "4 GiB"},
        {[&] { live.addBreak(0x5000); }, "refused a breakpoint at 00005000: E01"},
    };
    for (const auto& row : rows) {
        try {
            row.call();
            ADD_FAILURE() << "no error for " << row.message;
        } catch (const GdbError& e) {
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(live.points().empty());
    EXPECT_TRUE(live.connected());
    EXPECT_FALSE(live.removePoint(0x302000));
}

// A session with every kind of run and point, over a stub that logs each packet: nothing that
// writes guest memory or registers goes out, each point set is taken back before `D`, and the
// stops say which point they are at.
TEST(LiveTargetTest, ALongSessionSendsOnlyRunControlPointsAndQueries) {
    PointStub points;
    points.stops = {"T05watch:302002;thread:01;", "T05thread:01;", "T05thread:01;",
                    "T02thread:01;"};
    FakeStub stub([&](const std::string& p) { return points.answer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    // The guest stands at 0x100123 (CS base 0): a breakpoint there is stepped off first.
    live.addBreak(0x100123);
    live.addWatch(zqhost::PointKind::Write, 0x302000, 4);
    live.addWatch(zqhost::PointKind::Access, 0x303000, 0x10);
    EXPECT_EQ(live.step().kind, zqhost::LiveTarget::StopKind::Step);
    auto watched = live.run([] { return false; }, 10ms);
    EXPECT_EQ(watched.kind, zqhost::LiveTarget::StopKind::Breakpoint);
    ASSERT_TRUE(watched.watchAddress.has_value());
    EXPECT_EQ(*watched.watchAddress, 0x302002u);
    EXPECT_EQ(watched.point, "#2 w 00302000+4");
    // The stub's stop at the breakpoint where the guest (still) stands.
    auto hit = live.run([] { return false; }, 10ms);
    EXPECT_EQ(hit.point, "#1 x 00100123 hw");
    // A one-shot breakpoint: gone after the stop, the others kept.
    auto ran = live.runTo(
        0x100200, [] { return false; }, 10ms);
    EXPECT_EQ(ran.kind, zqhost::LiveTarget::StopKind::Breakpoint);
    EXPECT_EQ(live.points().size(), 3u);
    auto broken = live.runTo(
        0x100300, [] { return true; }, 10ms, "step-over");
    EXPECT_EQ(broken.kind, zqhost::LiveTarget::StopKind::Interrupted);
    EXPECT_EQ(live.points().size(), 3u);
    EXPECT_TRUE(live.removePoint(0x303000));
    EXPECT_EQ(live.points().size(), 2u);
    live.detach();

    auto packets = stub.packets();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back(), "D");
    std::vector<std::string> set, taken;
    for (const auto& p : packets) {
        ASSERT_FALSE(p.empty());
        bool query = p[0] == 'q' || p[0] == '?' || p[0] == 'm';
        bool run = p == "c" || p == "s" || p.rfind("vCont", 0) == 0 || p == "\x03";
        bool point = p[0] == 'Z' || p[0] == 'z';
        EXPECT_TRUE(query || run || point || p == "D") << "sent: " << p;
        EXPECT_TRUE(p[0] != 'M' && p[0] != 'X' && p[0] != 'G' && p[0] != 'P') << p;
        if (p[0] == 'Z') set.push_back(p.substr(1));
        if (p[0] == 'z') taken.push_back(p.substr(1));
    }
    // The fake guest never leaves 0x100123: each of the four runs lifts its breakpoint to
    // step off it and sets it again. The one-shot ones once each; all taken back.
    EXPECT_EQ(std::count(set.begin(), set.end(), "1,100123,1"), 5);
    EXPECT_EQ(std::count(set.begin(), set.end(), "1,100200,1"), 1);
    EXPECT_EQ(std::count(set.begin(), set.end(), "1,100300,1"), 1);
    std::sort(set.begin(), set.end());
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(set, taken);
    std::lock_guard lock(points.mutex);
    EXPECT_TRUE(points.held.empty());
}

TEST(LiveTargetTest, AStubThatDoesNotAcknowledgeIsMostLikelyServingAnotherDebugger) {
    FakeStub stub([](const std::string&) { return std::string(); }, false);
    GdbClient c(stub.takeClient());
    c.setTimeout(200ms);
    try {
        zqhost::LiveTarget live(std::move(c));
        FAIL() << "no error";
    } catch (const GdbError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("did not acknowledge"), std::string::npos) << what;
        EXPECT_NE(what.find("another debugger is most likely attached"), std::string::npos) << what;
        EXPECT_NE(what.find("detach it"), std::string::npos) << what;
    }
}

// The `m` reads of linear memory a stub took at or above `from`, by page: how many asked for
// each (those in its physical mode left out).
std::map<uint32_t, int> readsByPage(const std::vector<std::string>& packets, uint32_t from) {
    std::map<uint32_t, int> pages;
    bool physical = false;
    for (const auto& p : packets) {
        if (p.rfind("Qqemu.PhyMemMode:", 0) == 0) physical = p.back() == '1';
        if (p.empty() || p[0] != 'm' || physical) continue;
        uint32_t addr = 0, len = 0;
        std::sscanf(p.c_str(), "m%x,%x", &addr, &len);
        if (addr < from) continue;
        EXPECT_EQ(addr / 0x1000, (addr + len - 1) / 0x1000) << "a read across pages: " << p;
        ++pages[addr / 0x1000];
    }
    return pages;
}

// Reads kept in flight against a stub that answers slowly, with errors for chosen pages: the
// pages after an error are still taken, and a page that cannot be read costs one request.
struct WindowRow {
    const char* name;
    const char* features;
    std::vector<uint32_t> unmapped;  // of the 64 pages from 0x400
    int readsPerPage;                // for a mapped page
};

class LiveReadWindow : public ::testing::TestWithParam<WindowRow> {};

TEST_P(LiveReadWindow, APageThatCannotBeReadCostsOneRequestAndThoseAfterItAreUsed) {
    const WindowRow& row = GetParam();
    auto unmapped = [&](uint32_t page) {
        return std::find(row.unmapped.begin(), row.unmapped.end(), page) != row.unmapped.end();
    };
    FakeStub stub([&](const std::string& p) {
        if (p.rfind("qSupported", 0) == 0) return framed(row.features);
        if (p[0] != 'm') return pcAnswer(p);
        uint32_t addr = 0, len = 0;
        std::sscanf(p.c_str(), "m%x,%x", &addr, &len);
        if (addr < 0x400000) return pcAnswer(p);
        std::this_thread::sleep_for(200us);
        if (unmapped(addr / 0x1000)) return framed("E14");
        return framed(GdbClient::toHex(std::string(len, static_cast<char>(addr >> 12))));
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    // As a search asks: the first page with all the rest to follow.
    live.page(0x400, 63);
    auto reads = readsByPage(stub.packets(), 0x400000);
    for (uint32_t page = 0x400; page < 0x440; ++page) {
        const uint8_t* bytes = live.page(page, 0);
        EXPECT_EQ(bytes == nullptr, unmapped(page)) << std::hex << page;
        if (bytes) {
            EXPECT_EQ(bytes[0], static_cast<uint8_t>(page)) << std::hex << page;
            EXPECT_EQ(bytes[0xFFF], static_cast<uint8_t>(page)) << std::hex << page;
        }
        EXPECT_EQ(reads[page], unmapped(page) ? 1 : row.readsPerPage) << std::hex << page;
    }
    // Every page came with the first read: none is asked for again.
    EXPECT_EQ(readsByPage(stub.packets(), 0x400000), reads);
    // Several at once, never more than the window.
    EXPECT_GT(stub.mostWaiting(), 1u);
    EXPECT_LE(stub.mostWaiting(), zqhost::LiveTarget::kReadsInFlight);
    EXPECT_EQ(live.takeError(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LiveReadWindow,
    ::testing::Values(WindowRow{"AllMapped", "PacketSize=1000", {}, 2},
                      WindowRow{"TheFirst", "PacketSize=1000", {0x400}, 2},
                      WindowRow{"TheLast", "PacketSize=1000", {0x43F}, 2},
                      WindowRow{"ARun", "PacketSize=1000", {0x410, 0x411, 0x412, 0x413}, 2},
                      WindowRow{"EveryOther", "PacketSize=1000",
                                [] {
                                    std::vector<uint32_t> v;
                                    for (uint32_t p = 0x400; p < 0x440; p += 2) v.push_back(p);
                                    return v;
                                }(),
                                2},
                      WindowRow{"None", "PacketSize=1000",
                                [] {
                                    std::vector<uint32_t> v;
                                    for (uint32_t p = 0x400; p < 0x440; ++p) v.push_back(p);
                                    return v;
                                }(),
                                2},
                      WindowRow{"PageSizedReads", "PacketSize=2000", {0x401, 0x420, 0x43E}, 1},
                      WindowRow{"LargerReadsStillAPage", "PacketSize=8000", {0x405}, 1}),
    zqtest::RowName{});

// No-ack mode where the stub offers it: after its OK, neither side acknowledges (the stub
// stops sending `+`, and a client that waited for one would time out).
struct NoAckRow {
    const char* name;
    const char* features;
    const char* answer;  // to QStartNoAckMode
    bool asked, off;
};

class LiveNoAck : public ::testing::TestWithParam<NoAckRow> {};

TEST_P(LiveNoAck, AcknowledgementsStopOnlyWhereTheStubOffersAndAgrees) {
    const NoAckRow& row = GetParam();
    FakeStub stub([&](const std::string& p) {
        if (p.rfind("qSupported", 0) == 0) return framed(row.features);
        if (p == "QStartNoAckMode") return framed(row.answer);
        return pcAnswer(p);
    });
    GdbClient c(stub.takeClient());
    c.setTimeout(1000ms);
    zqhost::LiveTarget live(std::move(c));
    EXPECT_EQ(live.acknowledging(), !row.off);
    std::vector<uint8_t> block(0x10000);
    ASSERT_TRUE(live.readLinear(0x20000, block.data(), 0x10000));
    for (uint32_t at = 0; at < 0x10000; at += 0x1000)
        EXPECT_EQ(block[at], static_cast<uint8_t>((0x20000 + at) >> 12)) << at;
    EXPECT_EQ(live.step().kind, zqhost::LiveTarget::StopKind::Step);
    EXPECT_EQ(live.state().registers.eip, 0x100123u);
    auto packets = stub.packets();
    EXPECT_EQ(std::count(packets.begin(), packets.end(), "QStartNoAckMode"), row.asked ? 1 : 0);
    // The OK itself is the last packet acknowledged.
    EXPECT_EQ(stub.acksAfterNoAck(), row.off ? 1 : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LiveNoAck,
    ::testing::Values(
        NoAckRow{"Offered", "PacketSize=1000;QStartNoAckMode+", "OK", true, true},
        NoAckRow{"NotOffered", "PacketSize=1000", "OK", false, false},
        NoAckRow{"OfferedThenRefused", "PacketSize=1000;QStartNoAckMode+", "", true, false},
        NoAckRow{"Withdrawn", "PacketSize=1000;QStartNoAckMode-", "OK", false, false},
        NoAckRow{"OnlyPartOfAnotherName", "PacketSize=1000;xQStartNoAckMode+", "OK", false, false}),
    zqtest::RowName{});

// A guest with paging (CR3 0x200000, no PSE) whose tables the stub shows in its physical mode:
// the first 4 MiB identity-mapped but for page 0x50 and 0x3A0-0x3AF, the next 4 MiB with no
// table, 0x800-0xBFF mapped but every third page, and a table for 0xC00-0xFFF that lies
// beyond the guest's memory (its reads fail).
struct WalkingStub {
    bool physicalMode = true;
    std::atomic<bool> on{false};
    std::atomic<bool> refuseMode{false};  // the mode refused from now on

    static bool present(uint32_t page) {
        if (page < 0x400) return page != 0x50 && (page < 0x3A0 || page > 0x3AF);
        if (page >= 0x800 && page < 0xC00) return page % 3 != 0;
        return false;
    }
    static uint32_t entryAt(uint64_t a) {
        uint32_t i = static_cast<uint32_t>(a & 0xFFF) / 4;
        if (a >= 0x200000 && a < 0x201000)
            return i == 0 ? 0x201003 : i == 2 ? 0x202003 : i == 3 ? 0x7FFF0003 : 0;
        if (a >= 0x201000 && a < 0x202000) return present(i) ? i << 12 | 3 : 0;
        if (a >= 0x202000 && a < 0x203000) return present(0x800 + i) ? (0x300 + i) << 12 | 3 : 0;
        return 0;
    }
    std::string answer(const std::string& p) {
        if (p == "qqemu.PhyMemMode") return framed(physicalMode ? (on ? "1" : "0") : "");
        if (p == "Qqemu.PhyMemMode:1" || p == "Qqemu.PhyMemMode:0") {
            if (!physicalMode) return framed("");
            if (refuseMode) return framed("E01");
            on = p.back() == '1';
            return framed("OK");
        }
        if (p[0] != 'm') return pcAnswer(p);
        unsigned long long addr = 0;
        uint32_t len = 0;
        std::sscanf(p.c_str(), "m%llx,%x", &addr, &len);
        if (on) {
            if (addr >= 0x7FFF0000) return framed("E14");
            std::string bytes(len, '\0');
            for (uint32_t k = 0; k < len; ++k)
                bytes[k] = static_cast<char>(entryAt((addr + k) & ~3ULL) >> 8 * ((addr + k) & 3));
            return framed(GdbClient::toHex(bytes));
        }
        if (!present(static_cast<uint32_t>(addr >> 12)) ||
            !present(static_cast<uint32_t>((addr + len - 1) >> 12)))
            return framed("E14");
        return pcAnswer(p);
    }
};

struct WalkRow {
    const char* name;
    bool physicalMode;
};

class LivePageWalk : public ::testing::TestWithParam<WalkRow> {};

TEST_P(LivePageWalk, PagesTheTablesSayAreAbsentAreNotAskedForAndTheAnswersStayTheSame) {
    WalkingStub guest;
    guest.physicalMode = GetParam().physicalMode;
    FakeStub stub([&](const std::string& p) { return guest.answer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    EXPECT_EQ(live.walksPageTables(), guest.physicalMode);
    auto searchAll = [&] {
        // As a search over 16 MiB asks, page by page with the rest to follow.
        for (uint32_t page = 0x100; page < 0x1000; ++page) {
            const uint8_t* bytes = live.page(page, 0xFFF - page);
            ASSERT_EQ(bytes != nullptr, WalkingStub::present(page)) << std::hex << page;
            if (bytes) {
                EXPECT_EQ(bytes[0x800], static_cast<uint8_t>(page)) << std::hex << page;
            }
        }
    };
    searchAll();
    auto reads = readsByPage(stub.packets(), 0x100000);
    int absentReads = 0;
    for (uint32_t page = 0x100; page < 0x1000; ++page) {
        if (WalkingStub::present(page))
            EXPECT_EQ(reads[page], 2) << std::hex << page;
        else
            absentReads += reads[page];
    }
    // The stub's physical mode turned on only around table reads, and always off again (the
    // table beyond the guest's memory too); the `m` reads between are physical ones.
    auto modesAround = [&] {
        int on = 0;
        bool inMode = false;
        for (const auto& p : stub.packets()) {
            if (p == "Qqemu.PhyMemMode:1") {
                EXPECT_FALSE(inMode);
                inMode = true;
                ++on;
            } else if (p == "Qqemu.PhyMemMode:0") {
                EXPECT_TRUE(inMode);
                inMode = false;
            } else if (inMode) {
                EXPECT_EQ(p[0], 'm') << p;
            }
        }
        EXPECT_FALSE(inMode);
        return on;
    };
    int tableReads = modesAround();
    if (guest.physicalMode) {
        EXPECT_EQ(absentReads, 0);
        // The directory and the three tables, the one beyond memory included, each once.
        EXPECT_EQ(tableReads, 4);
    } else {
        int absent = 0;
        for (uint32_t page = 0x100; page < 0x1000; ++page) absent += !WalkingStub::present(page);
        EXPECT_EQ(absentReads, absent);  // one each
        EXPECT_EQ(tableReads, 0);
    }
    // The guest ran: its tables are read again.
    EXPECT_EQ(live.step().kind, zqhost::LiveTarget::StopKind::Step);
    searchAll();
    EXPECT_EQ(modesAround(), guest.physicalMode ? 2 * tableReads : 0);
    EXPECT_EQ(live.takeError(), "");
}

// A walk of the whole map ahead (print pages) reads each table once a stop, and a level's
// tables together in one turn of the physical mode; a table beyond the guest's memory stays
// unreadable without being asked for again.
TEST(LivePageWalk, TheTablesOfAWholeMapAreReadTogetherOnce) {
    WalkingStub guest;
    FakeStub stub([&](const std::string& p) { return guest.answer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    zqhost::PageWalk* walk = live.pageWalk();
    ASSERT_NE(walk, nullptr);
    size_t before = stub.packets().size();
    walk->loadTables(0, 0x100000000);
    for (uint64_t at = 0; at < 0x100000000; at += 0x1000) walk->walk(static_cast<uint32_t>(at));
    std::vector<std::string> all = stub.packets();
    std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // The directory and the first table were read at the stop, for the descriptor tables.
    std::vector<std::string> expected{"Qqemu.PhyMemMode:1", "m202000,800",   "m202800,800",
                                      "m7fff0000,800",      "m7fff0800,800", "Qqemu.PhyMemMode:0"};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(walk->walk(0x00C00000).outcome, zqhost::PageTranslation::Outcome::unreadable);
    EXPECT_EQ(walk->translate(0x00001000), 0x1000u);
    EXPECT_EQ(walk->translate(0x00802000), 0x302000u);
    EXPECT_EQ(stub.packets().size(), before + expected.size());
    EXPECT_EQ(live.takeError(), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, LivePageWalk,
                         ::testing::Values(WalkRow{"PhysicalMode", true},
                                           WalkRow{"NoPhysicalMode", false}),
                         zqtest::RowName{});

}  // namespace

namespace {

// Runs of pages the tables say are absent, as absentPages counts them, at most `most`.
struct AbsentRunRow {
    uint32_t page, most, absent;
};
const AbsentRunRow kAbsentRuns[] = {
    {0x100, 0x1000, 0},          // present
    {0x50, 0x1000, 1},           // one page missing from its table
    {0x3A0, 0x1000, 0x10},       // a run of them
    {0x3A8, 0x1000, 0x8},        // from inside the run
    {0x3A8, 3, 3},               // no more than asked
    {0x400, 0x1000, 0x400},      // a directory entry not present: its 4 MiB
    {0x401, 0x1000, 0x3FF},      // the same run, from inside it
    {0x7FF, 0x1000, 1},          // its last page
    {0x801, 0x1000, 1},          // every third page
    {0x802, 0x1000, 0},          // the one after it
    {0xBFF, 0x1000, 0},          // the last page of a table
    {0xC00, 0x100000, 0xFF400},  // a table that cannot be read, and no more to the top
    {0xFFFFF, 0x1000, 1},        // the last page of the 4 GiB
};

TEST_P(LivePageWalk, AbsentRunsPassADirectoryEntryAtOnceAndAreReadOnceAStop) {
    WalkingStub guest;
    guest.physicalMode = GetParam().physicalMode;
    FakeStub stub([&](const std::string& p) { return guest.answer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    auto tableReads = [&] {
        auto packets = stub.packets();
        return std::count(packets.begin(), packets.end(), "Qqemu.PhyMemMode:1");
    };
    for (int stop = 0; stop < 2; ++stop) {
        for (const auto& row : kAbsentRuns) {
            uint32_t expected = guest.physicalMode ? row.absent : 0;
            EXPECT_EQ(live.absentPages(row.page, row.most), expected) << std::hex << row.page;
            // An absent page reads as such (and with the tables is not asked for: below), and
            // the run already found reads no table.
            auto before = tableReads();
            EXPECT_EQ(live.page(row.page, 0) == nullptr, row.absent != 0) << std::hex << row.page;
            EXPECT_EQ(tableReads(), before) << std::hex << row.page;
        }
        // The directory and the three tables, each once a stop.
        EXPECT_EQ(tableReads(), guest.physicalMode ? 4 * (stop + 1) : 0);
        // The guest ran: the runs and the tables are found anew.
        EXPECT_EQ(live.step().kind, zqhost::LiveTarget::StopKind::Step);
    }
    auto reads = readsByPage(stub.packets(), 0x100000);
    for (const auto& row : kAbsentRuns) {
        if (guest.physicalMode && row.absent) {
            EXPECT_EQ(reads[row.page], 0) << std::hex << row.page;
        }
    }
    EXPECT_EQ(live.takeError(), "");
}

// The machine's memory with the live target as its page source passes the same runs: a reader
// that knows them (a search past a page it could not read) passes a hole in one step, and no
// page of it is asked for, read or kept in the cache. Without the stub's physical mode nothing
// is known, and every page is the reader's to try.
TEST_P(LivePageWalk, TheMachinesMemoryPassesTheRunsWithoutReadingOrCachingThem) {
    WalkingStub guest;
    guest.physicalMode = GetParam().physicalMode;
    FakeStub stub([&](const std::string& p) { return guest.answer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    zqm::GuestMemory memory;
    memory.setPageSource(&live);
    constexpr uint32_t kPage = zqm::kPageSize;
    auto readsBefore = readsByPage(stub.packets(), 0);
    for (zqm::View view : {zqm::View::debuggee, zqm::View::platform}) {
        for (const auto& row : kAbsentRuns) {
            uint32_t expected = guest.physicalMode ? row.absent * kPage : 0;
            uint32_t size = std::min(row.most, 0x100000 - row.page) * kPage;
            EXPECT_EQ(memory.absentRun(row.page * kPage, size, view), expected)
                << std::hex << row.page;
            // From within a page, to its run's end.
            uint32_t inside = row.page * kPage + 0x123;
            EXPECT_EQ(memory.absentRun(inside, size - 0x123, view),
                      expected == 0 ? 0 : expected - 0x123)
                << std::hex << row.page;
        }
    }
    EXPECT_EQ(readsByPage(stub.packets(), 0), readsBefore);
    EXPECT_EQ(live.cachedPages(), 0u);
    EXPECT_EQ(live.takeError(), "");
}

// A read-ahead from a present page over pages the tables say are absent reads and keeps only
// the present ones, so that a sparse guest's holes take no room in the bounded cache; without
// the tables each page was tried, and one that failed is kept so as not to be tried again.
TEST_P(LivePageWalk, AReadAheadKeepsNoEntryForPagesTheTablesSayAreAbsent) {
    WalkingStub guest;
    guest.physicalMode = GetParam().physicalMode;
    FakeStub stub([&](const std::string& p) { return guest.answer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    // 0x390 to 0x48F: 0x390-0x39F present, 0x3A0-0x3AF absent, 0x3B0-0x3FF present, 0x400 on
    // a directory entry not present.
    constexpr uint32_t kFirst = 0x390, kCount = zqhost::LivePageCache::kPrefetchPages;
    ASSERT_NE(live.page(kFirst, kCount - 1), nullptr);
    uint32_t present = 0;
    for (uint32_t page = kFirst; page < kFirst + kCount; ++page)
        present += WalkingStub::present(page);
    EXPECT_EQ(present, 0x60u);
    EXPECT_EQ(live.cachedPages(), guest.physicalMode ? present : kCount);
    // Every page reads as before, and none is read again.
    auto reads = readsByPage(stub.packets(), 0);
    for (uint32_t page = kFirst; page < kFirst + kCount; ++page) {
        const uint8_t* bytes = live.page(page, 0);
        ASSERT_EQ(bytes != nullptr, WalkingStub::present(page)) << std::hex << page;
        if (bytes) {
            EXPECT_EQ(bytes[0x800], static_cast<uint8_t>(page)) << std::hex << page;
        }
    }
    EXPECT_EQ(readsByPage(stub.packets(), 0), reads);
    EXPECT_EQ(live.takeError(), "");
}

// A table that cannot be read because the connection failed under its read: the page counts
// as present, the failure is said once, and no page is asked for after it.
TEST(LivePageWalkFailure, AConnectionThatFailsUnderATableReadIsSaidAndNothingMoreIsRead) {
    WalkingStub guest;
    FakeStub stub([&](const std::string& p) { return guest.answer(p); });
    GdbClient c(stub.takeClient());
    c.setTimeout(2000ms);
    zqhost::LiveTarget live(std::move(c));
    ASSERT_TRUE(live.walksPageTables());
    guest.refuseMode = true;
    // Page 0x801's table is not read yet.
    EXPECT_EQ(live.absentPages(0x801, 1), 0u);
    EXPECT_EQ(live.page(0x801, 0), nullptr);
    EXPECT_EQ(live.page(0x100, 0), nullptr);
    EXPECT_NE(live.takeError().find("physical-memory mode"), std::string::npos);
    EXPECT_EQ(live.takeError(), "");
}

}  // namespace
