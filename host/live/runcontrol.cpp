#include "host/live/runcontrol.h"

#include "host/common/ending.h"
#include "host/common/hex.h"
#include "host/common/peertext.h"

namespace zqhost {
namespace {

// The two hex digits after the reply's letter: T05 gives 5. Without them the result is -1, which
// stopFromReply() files under Signal.
int stopSignal(const std::string& reply) {
    if (reply.size() >= 3)
        if (auto signal = readHex(std::string_view(reply).substr(1, 2)))
            return static_cast<int>(*signal);
    return -1;
}

// The address of a `T` reply's watch field ("T05watch:302000;thread:01;"), if it has one.
std::optional<uint32_t> watchField(const std::string& reply) {
    if (reply.size() < 3 || reply[0] != 'T') return std::nullopt;
    std::string_view rest = std::string_view(reply).substr(3);
    while (!rest.empty()) {
        size_t end = rest.find(';');
        std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        size_t colon = pair.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = pair.substr(0, colon), value = pair.substr(colon + 1);
        if (name != "watch" && name != "rwatch" && name != "awatch") continue;
        // Wider than the linear space: not an address of this guest's.
        if (value.empty() || value.size() > 16) return std::nullopt;
        auto address = readHex(value);
        // 0000000000302000 passes as 0x302000, while ffffffff80000000 is refused.
        if (!address || *address > 0xFFFFFFFFu) return std::nullopt;
        return static_cast<uint32_t>(*address);
    }
    return std::nullopt;
}

}  // namespace

LiveStop stopFromReply(GdbClient& connection, const std::string& reply) {
    LiveStop stop;
    if (reply.empty() || !GdbClient::isStopReply(reply))
        connection.fail("the gdb stub sent a malformed stop reply: " + peerText(reply));
    if (reply[0] == 'W' || reply[0] == 'X') connection.fail("the guest has ended");
    stop.signal = stopSignal(reply);
    stop.watchAddress = watchField(reply);
    stop.kind = stop.signal == 5   ? LiveStopKind::Breakpoint
                : stop.signal == 2 ? LiveStopKind::Interrupted
                                   : LiveStopKind::Signal;
    return stop;
}

LiveStop stepGuest(GdbClient& connection) {
    connection.send("s");
    LiveStop stop;
    if (auto reply = connection.stopReply("s", connection.timeout())) {
        stop = stopFromReply(connection, *reply);
        if (stop.kind == LiveStopKind::Breakpoint) stop.kind = LiveStopKind::Step;
    } else {
        connection.sendBreak();
        stop = stopFromReply(connection, connection.stopReply("s"));
        // The trap of the step itself, late: the guest stopped by the break reports SIGINT.
        stop.kind =
            stop.kind == LiveStopKind::Breakpoint ? LiveStopKind::Step : LiveStopKind::Interrupted;
    }
    return stop;
}

LiveStop runGuest(GdbClient& connection, const std::function<bool()>& interrupt,
                  GdbClient::Milliseconds every) {
    connection.send("c");
    for (;;) {
        if (auto reply = connection.stopReply("c", every)) return stopFromReply(connection, *reply);
        // Asked to end: the guest is stopped, so that it can be let go as it stood.
        if (interrupt() || ending::requested()) {
            connection.sendBreak();
            LiveStop stop = stopFromReply(connection, connection.stopReply("c"));
            stop.kind = LiveStopKind::Interrupted;
            return stop;
        }
    }
}

}  // namespace zqhost
