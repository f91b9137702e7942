// Running and stepping the guest through the gdb stub, and what its stop replies mean.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/live/gdbclient.h"

namespace zqhost {

enum class LiveStopKind { Step, Breakpoint, Interrupted, Signal, Exited };
struct LiveStop {
    LiveStopKind kind = LiveStopKind::Step;
    int signal = 0;
    // A watchpoint's stop: the address the stub says was written or accessed (its `watch`,
    // `rwatch` or `awatch` field).
    std::optional<uint32_t> watchAddress;
    // The breakpoint or watchpoint the guest stopped at (pointText); empty for none.
    std::string point;
};

// The stop a stop reply (`S05`, `T02thread:01;` ...) tells of. A guest that has ended (`W`,
// `X`) closes the connection and throws GdbError, as does a reply that is no stop reply.
LiveStop stopFromReply(GdbClient& connection, const std::string& reply);

// One instruction. The step's stop reply is waited for as long as any answer (the
// connection's time-out): an emulator on a busy machine can take seconds, and a break sent
// before the step is done stops the guest short of it. A guest that does not stop in that time
// (halted until an interrupt that never comes) is broken and reported as interrupted; the
// step's own reply coming in after all is still a step.
LiveStop stepGuest(GdbClient& connection);
// Lets the guest run until it stops by itself or `interrupt` (called about every `every` while
// it runs) says to stop it, or zqhost is asked to end (ending.h); then breaks it.
LiveStop runGuest(GdbClient& connection, const std::function<bool()>& interrupt,
                  GdbClient::Milliseconds every);

}  // namespace zqhost
