// What the stub's stop replies mean to the debugger.
#include "host/live/runcontrol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/cases.h"

namespace zqhost {
namespace {

// A reply text and what it must decode to; signal is -1 where the reply holds no readable number.
struct StopRow {
    const char* reply;
    LiveStopKind kind;
    int signal;
};

class LiveRunControlStop : public ::testing::TestWithParam<StopRow> {};

// The reply goes to stopFromReply as a string and the test sends nothing through the socket pair,
// which only gives the client a real descriptor so that open() can be checked. The client is
// handed fds[0]; the test closes just fds[1].
TEST_P(LiveRunControlStop, StopRepliesTellTheStop) {
    const StopRow& c = GetParam();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    GdbClient connection(fds[0]);
    LiveStop stop = stopFromReply(connection, c.reply);
    EXPECT_EQ(stop.kind, c.kind) << c.reply;
    EXPECT_EQ(stop.signal, c.signal) << c.reply;
    // Even a reply whose signal number cannot be read leaves the connection open, unlike the
    // refused replies further down.
    EXPECT_TRUE(connection.open());
    ::close(fds[1]);
}

// The two digits after S or T are hexadecimal in either case, so "0b" and "0B" both give 11.
// Signal 5 counts as a breakpoint and 2 as an interruption; the other rows fall to Signal.
const StopRow kStops[] = {
    {"S05", LiveStopKind::Breakpoint, 5},
    {"T05thread:01;", LiveStopKind::Breakpoint, 5},
    {"T02thread:01;", LiveStopKind::Interrupted, 2},
    {"S02", LiveStopKind::Interrupted, 2},
    {"S0b", LiveStopKind::Signal, 11},
    {"T0B", LiveStopKind::Signal, 11},
    {"S00", LiveStopKind::Signal, 0},
    {"S5", LiveStopKind::Signal, -1},  // no signal number to read
    {"Tzz", LiveStopKind::Signal, -1},
};

INSTANTIATE_TEST_SUITE_P(Rows, LiveRunControlStop, ::testing::ValuesIn(kStops), zqtest::RowName{});

struct WatchRow {
    const char* name;
    const char* reply;
    std::optional<uint32_t> address;
};

class LiveRunControlWatch : public ::testing::TestWithParam<WatchRow> {};

TEST_P(LiveRunControlWatch, AWatchpointsStopNamesTheAddressTouched) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    GdbClient connection(fds[0]);
    LiveStop stop = stopFromReply(connection, GetParam().reply);
    EXPECT_EQ(stop.watchAddress, GetParam().address) << GetParam().reply;
    ::close(fds[1]);
}

// The address is hexadecimal and must fit 32 bits: ffffffff is still taken, while 100000000 needs
// a 33rd bit and gives no address instead of wrapping to 0. The watch field may stand before or
// after the thread field.
const WatchRow kWatches[] = {
    {"Write", "T05watch:302000;thread:01;", 0x302000u},
    {"Read", "T05thread:01;rwatch:00302004;", 0x302004u},
    {"Access", "T05awatch:ffffffff;", 0xFFFFFFFFu},
    {"NoWatch", "T05thread:01;", std::nullopt},
    {"StopSignalOnly", "S05", std::nullopt},
    {"PastTheLinearSpace", "T05watch:100000000;", std::nullopt},
    {"NotANumber", "T05watch:zz;", std::nullopt},
    {"Empty", "T05watch:;", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Rows, LiveRunControlWatch, ::testing::ValuesIn(kWatches),
                         zqtest::RowName{});

struct RefusedRow {
    const char* reply;
    const char* error;
    bool closes;
};

class LiveRunControlRefused : public ::testing::TestWithParam<RefusedRow> {};

// Either way the connection ends: after a reply that is not a stop reply where one is due, the
// guest may be running, and nothing the stub says of it can be trusted.
TEST_P(LiveRunControlRefused, AnEndedGuestAndAReplyThatIsNoStopReplyEndTheConnection) {
    const RefusedRow& c = GetParam();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    GdbClient connection(fds[0]);
    try {
        stopFromReply(connection, c.reply);
        ADD_FAILURE() << c.reply << ": no error";
    } catch (const GdbError& e) {
        EXPECT_EQ(std::string(e.what()), c.error) << c.reply;
    }
    // Checked while the client is still in scope, so stopFromReply itself must have closed the
    // connection, not a destructor.
    EXPECT_EQ(connection.open(), !c.closes) << c.reply;
    ::close(fds[1]);
}

// A long reply is cut to 40 characters: the last row's 47 become "E" and 39 digits, then "...".
const RefusedRow kRefused[] = {
    {"W00", "the guest has ended", true},
    {"X09", "the guest has ended", true},
    {"OK", "the gdb stub sent a malformed stop reply: OK", true},
    {"E01", "the gdb stub sent a malformed stop reply: E01", true},
    {"", "the gdb stub sent a malformed stop reply: ", true},
    // A reply that would act on the user's terminal is shown escaped, and cut short.
    {"OK\x1b[2J\a\r\n", "the gdb stub sent a malformed stop reply: OK\\x1B[2J\\x07\\x0D\\x0A",
     true},
    {"E0123456789012345678901234567890123456789012345",
     "the gdb stub sent a malformed stop reply: E012345678901234567890123456789012345678...", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, LiveRunControlRefused, ::testing::ValuesIn(kRefused),
                         zqtest::RowName{});

}  // namespace
}  // namespace zqhost
