// Running and stepping the guest through the gdb stub, and what its stop replies mean.
#pragma once

#include <functional>
#include <string>

#include "host/live/gdbclient.h"

namespace zqhost {

enum class LiveStopKind { Step, Breakpoint, Interrupted, Signal, Exited };
struct LiveStop {
    LiveStopKind kind = LiveStopKind::Step;
    int signal = 0;
};

// The stop a stop reply (`S05`, `T02thread:01;` ...) tells of. A guest that has ended (`W`,
// `X`) closes the connection and throws GdbError, as does a reply that is no stop reply.
LiveStop stopFromReply(GdbClient& connection, const std::string& reply);

// One instruction; a guest that does not stop within a moment (halted until an interrupt that
// never comes) is broken and reported as interrupted.
LiveStop stepGuest(GdbClient& connection);
// Lets the guest run until it stops by itself or `interrupt` (called about every `every` while
// it runs) says to stop it; then breaks it.
LiveStop runGuest(GdbClient& connection, const std::function<bool()>& interrupt,
                  GdbClient::Milliseconds every);

}  // namespace zqhost
