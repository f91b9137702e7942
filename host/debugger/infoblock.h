// What the debugger keeps in its own data segment for the plug-in: the information block of
// the build's shape, the state it points to (the stop reason, thread and process, the screen's
// selector), the register block and the module name handed to the module calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/zquser.h"
#include "host/debuggee/debuggee.h"
#include "host/world/world.h"

namespace zqhost {

class DebuggerData {
  public:
    explicit DebuggerData(const DebuggerWorld& world) : world_(world) {}

    // The block, with `evalFunc` as the evaluator's address; then the target's state and
    // registers.
    void write(const Target& target, uint32_t evalFunc);
    void writeRegisters(const Registers& r);
    void setStopReason(zquser::StopReason reason);
    zquser::StopReason stopReason() const;
    // The name for a module call (none: a null pointer), as the plug-in's pointer to it.
    uint32_t writeModuleName(const std::optional<std::string>& name);

  private:
    template <typename Block>
    void writeBlock(Block& info, const Target& target, uint32_t evalFunc);

    const DebuggerWorld& world_;
};

}  // namespace zqhost
