// The debugger's part of the machine, as a debugger sets it up before it loads a plug-in: its
// own data segment (the information block, the state it points to and the stack the plug-in
// is called on) and code segment at the top of the local descriptor table, the plug-in's own
// flat code and data selectors, and the platform's view of the debuggee (a DPMI client of the
// build's width, its process handle). The stand-in debugger, the tests and the benchmarks all
// build it here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/zquser.h"
#include "host/common/errors.h"
#include "machine/machine.h"

namespace zqhost {

// The debugger's own data segment: offsets of what it holds.
namespace layout {
inline constexpr uint32_t kInfoBlock = 0x0000;
inline constexpr uint32_t kCpu = 0x0040;  // register block
inline constexpr uint32_t kFpu = 0x0080;  // 8087 save area (108 bytes)
inline constexpr uint32_t kProgState = 0x0100;
inline constexpr uint32_t kThreadId = 0x0110;
inline constexpr uint32_t kProcessId = 0x0114;
inline constexpr uint32_t kScreenSel = 0x0118;
inline constexpr uint32_t kModuleName = 0x1000;  // text handed to the module calls
inline constexpr uint32_t kModuleNameSize = 0x1000;
inline constexpr uint32_t kStackTop = 0xFFF0;  // the stack the plug-in is called on
inline constexpr uint32_t kSize = 0x10000;

// Register block: 32-bit registers, then 16-bit segment registers. EIP and CS are where the
// interface puts them, the two fields the 16-bit plug-in reads; the rest fits around them.
inline constexpr uint32_t kCpuEax = 0, kCpuEbx = 4, kCpuEcx = 8, kCpuEdx = 12, kCpuEsi = 16,
                          kCpuEdi = 20, kCpuEbp = 24, kCpuEsp = 28, kCpuEflags = 32,
                          kCpuEip = zquser::kCpuEipOffset, kCpuCs = zquser::kCpuCsOffset,
                          kCpuDs = 42, kCpuEs = 44, kCpuFs = 46, kCpuGs = 48, kCpuSs = 50;
static_assert(kCpuEip == kCpuEflags + 4 && kCpuCs == kCpuEip + 4);
}  // namespace layout

class DebuggerWorld {
  public:
    static constexpr uint32_t kDataBase = zqm::kPlatformBase;            // the debugger's data
    static constexpr uint32_t kCodeBase = zqm::kPlatformBase + 0x10000;  // its code addresses

    struct Plan {
        bool build16 = false;     // the plug-in's width: the DPMI client's, its pointers'
        uint32_t process = 0;     // the debuggee's process handle
        bool codeSegment = true;  // the debugger's own code segment, where its evaluator is
        // Where the plug-in's flat selectors go (none: the next free entries from the top).
        std::optional<uint16_t> pluginCode, pluginData;
    };

    // On a machine just reset: the debugger's selectors first, from the top of the table, then
    // the plug-in's; its data committed. Throws PlacementError for a plug-in's selector that
    // cannot be given, naming it as `codeName` or `dataName`.
    explicit DebuggerWorld(const Plan& plan, const char* codeName = "code selector",
                           const char* dataName = "data selector");

    // The registers of an entry-point call: the debugger's stack, the plug-in's own code and
    // data segments.
    void enterCall() const;

    // Gives the debugger's entries back, lets `fill` put a debuggee's tables into the machine,
    // and takes them again from the top of what is free then, so that they never lie over an
    // entry the debuggee uses. The plug-in's selectors always move (it learns them from its
    // segment registers at every call) unless the plan placed them; the debugger's own data
    // and code only with `dataAndCode` (the 16-bit plug-in keeps far pointers into them once
    // it is initialised). Where nothing is free an entry stays where it was. True when the
    // data or code selector changed.
    bool placeAround(bool dataAndCode, const std::function<void()>& fill);
    // The entries the debugger itself holds, as selectors.
    std::vector<uint16_t> ownSelectors() const;

    // A pointer into the debugger's data as the plug-in's build holds it.
    uint32_t guestPointer(uint32_t offset) const;

    uint16_t dataSelector() const { return data_; }
    uint16_t codeSelector() const { return code_; }  // 0: none
    uint16_t pluginCode() const { return pluginCode_; }
    uint16_t pluginData() const { return pluginData_; }
    bool build16() const { return build16_; }

  private:
    bool build16_;
    bool pluginCodePlaced_ = false, pluginDataPlaced_ = false;
    uint16_t data_ = 0;
    uint16_t code_ = 0;
    uint16_t pluginCode_ = 0;
    uint16_t pluginData_ = 0;
};

}  // namespace zqhost
