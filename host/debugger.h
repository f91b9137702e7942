// The stand-in debugger: puts a target into the machine, builds the information block and the
// state it points to in the debugger's own guest memory, and calls the plug-in's entry points
// the way the real debugger does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "host/input.h"
#include "host/plugin.h"
#include "host/target.h"

namespace zqhost {

class LiveTarget;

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

// Register block: 32-bit registers, then 16-bit segment registers; EIP at 36 and CS at 40
// are what the 16-bit plug-in reads.
inline constexpr uint32_t kCpuEax = 0, kCpuEbx = 4, kCpuEcx = 8, kCpuEdx = 12, kCpuEsi = 16,
                          kCpuEdi = 20, kCpuEbp = 24, kCpuEsp = 28, kCpuEflags = 32, kCpuEip = 36,
                          kCpuCs = 40, kCpuDs = 42, kCpuEs = 44, kCpuFs = 46, kCpuGs = 48,
                          kCpuSs = 50;
}  // namespace layout

class Debugger {
  public:
    Debugger(Plugin& plugin, Target target);

    // USERAPIINIT, then a module load for every module of the target.
    void start();
    // Module unloads and USERAPIDONE (unless the debuggee's run already ended with done),
    // then WEP in the 16-bit build.
    void finish();

    void init();
    void done();
    void moduleLoad(const std::optional<std::string>& name, uint32_t value);
    void moduleUnload(const std::optional<std::string>& name, uint32_t value);
    void childStart();
    void childStop(uint8_t reason);
    uint16_t pollForKey(int32_t value);
    // A key the user pressed: to the plug-in; a key it hands back unchanged is the debugger's.
    // Keys the plug-in leaves in the keyboard buffer are the debugger's to read next, and go
    // the same way.
    void key(uint16_t code);

    // The debuggee is a live PC (null: the target's own): its registers and tables replace the
    // target's at every stop, and F8 and F9 step and run it. Stays owned by the caller.
    void attachLive(LiveTarget* live);
    LiveTarget* live() const { return live_; }

    // Where input comes from while the plug-in holds the screen (none: it gets no input).
    void setFrontEnd(InputFrontEnd* frontEnd) { frontEnd_ = frontEnd; }

    bool quitRequested() const { return quit_; }
    bool holdingScreen() const { return holdingScreen_; }
    bool doneCalled() const { return doneCalled_; }

    // Guest pointers as the loaded build holds them.
    uint32_t guestPointer(uint32_t offset) const;
    uint32_t evalFunction() const { return evalFunc_; }
    uint16_t hostDataSelector() const { return dataSelector_; }
    uint16_t pluginCodeSelector() const { return pluginCode_; }
    uint16_t pluginDataSelector() const { return pluginData_; }
    const Target& target() const { return target_; }
    Plugin& plugin() { return plugin_; }

  private:
    void setUpMachine();
    uint16_t placeFlatSegment(std::optional<uint16_t> wanted, long line, uint8_t access,
                              const char* what);
    void placeTarget();
    // Writes the block with the fields both builds share; the caller set the others.
    template <typename Block>
    void fillInfoBlock(Block& info);
    void writeRegisters();
    void beforeCall();
    uint32_t writeModuleName(const std::optional<std::string>& name);
    uint32_t evaluatorCall(uint32_t expression, uint32_t result);
    void pressKey(uint16_t code);
    // The live debuggee's state into the target and onto the debugger's screen.
    void showLive();
    void runLive(bool step);
    // A failure of the live debuggee's connection met while the plug-in ran, onto the screen.
    void noteLiveError();

    Plugin& plugin_;
    Target target_;
    std::map<std::string, uint32_t> symbols_;
    uint16_t dataSelector_ = 0;
    uint16_t codeSelector_ = 0;
    uint16_t pluginCode_ = 0;
    uint16_t pluginData_ = 0;
    uint32_t evalFunc_ = 0;
    bool quit_ = false;
    bool holdingScreen_ = false;
    bool doneCalled_ = false;
    bool finished_ = false;
    InputFrontEnd* frontEnd_ = nullptr;
    LiveTarget* live_ = nullptr;
    bool liveLost_ = false;
};

}  // namespace zqhost
