// The PC the plug-in runs on. One instance per process (`machine()`), shared by the host, which
// fills it, and the plug-in, which reaches it only through calls shaped like the platform's own
// interfaces. The machine depends on nothing of either.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "api/platform.h"
#include "machine/cpu.h"
#include "machine/descriptor.h"
#include "machine/dos.h"
#include "machine/dpmi.h"
#include "machine/heap.h"
#include "machine/kernel.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/mouse.h"
#include "machine/platformlog.h"
#include "machine/registers.h"
#include "machine/video.h"
#include "machine/win32.h"

namespace zqm {

struct SegmentRegisters {
    uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
    uint32_t esp = 0;  // with ss, the stack the debugger calls the plug-in on
};

// A far pointer as the 16-bit build holds it (api/platform.h).
using zquser::platform::farOffset;
using zquser::platform::farSelector;
using zquser::platform::makeFar;

// Host code behind a guest code address: called with the call's argument words, returns the
// value the caller finds in (E)AX.
using HostFunction = std::function<uint32_t(std::span<const uint32_t> args)>;

// The host watching the program run (see Machine::setActivityHook).
using ActivityHook = std::function<void(bool look)>;

class Machine {
  public:
    GuestMemory& memory() { return memory_; }
    DescriptorTable& ldt() { return ldt_; }
    DescriptorTable& gdt() { return gdt_; }
    Processor& processor() { return processor_; }
    DpmiHost& dpmi() { return dpmi_; }
    Win32Process& win32() { return win32_; }
    ExtenderKernel& kernel() { return kernel_; }
    DosDrives& drives() { return drives_; }
    // Not cleared by reset: it belongs to whoever watches the machine.
    PlatformLog& log() { return log_; }
    SegmentRegisters& cpu() { return cpu_; }
    KernelHeap& heap() { return heap_; }
    Video& video() { return video_; }
    Keyboard& keyboard() { return keyboard_; }
    Mouse& mouse() { return mouse_; }

    // A software interrupt with its register block: INT 16h (keyboard) and INT 33h (mouse).
    // An interrupt nobody serves returns with the carry flag set.
    void interrupt(uint8_t number, RegisterBlock& r);
    // Every platform call other than a mouse poll ends a wait for input (see Keyboard); the
    // services that are not interrupts report themselves here.
    void notePlatformCall() {
        keyboard_.breakWait();
        if (activity_) activity_(false);
    }
    // The host's side of waiting for input; none in a machine nobody types on.
    void setInputRequest(InputRequest request) { inputRequest_ = std::move(request); }
    // Called at every platform call the program makes, waiting or not, with `look` true at its
    // looks at the keyboard and mouse: the host's chance to put keys that arrived into the
    // buffer and to show the screen, as a PC's interrupts do whatever the program is doing.
    // None in a machine nobody watches.
    void setActivityHook(ActivityHook hook) { activity_ = std::move(hook); }
    bool hasInputRequest() const { return static_cast<bool>(inputRequest_); }

    // The descriptor a selector names, or null when the selector is null or lies beyond its
    // table.
    const Descriptor* descriptorFor(uint16_t selector) const;

    // The linear address of selector:offset when [offset, offset + size) is inside a present,
    // readable segment; nullopt otherwise.
    std::optional<uint32_t> resolveFar(uint32_t far, uint32_t size) const;

    // Code addresses: `address` is what a guest holds (a flat address or a far pointer).
    void bindCode(uint32_t address, HostFunction fn);
    bool hasCode(uint32_t address) const { return code_.count(address) != 0; }
    // Calls the host function behind a code address; false when nothing is there.
    bool callCode(uint32_t address, std::span<const uint32_t> args, uint32_t& result);

    // Back to a machine with nothing in it.
    void reset();

  private:
    GuestMemory memory_;
    DescriptorTable ldt_{kLdtEntries};
    DescriptorTable gdt_{kGdtEntries};
    SegmentRegisters cpu_;
    Processor processor_;
    DpmiHost dpmi_;
    Win32Process win32_;
    ExtenderKernel kernel_;
    DosDrives drives_;
    PlatformLog log_;
    KernelHeap heap_{ldt_, memory_};
    std::map<uint32_t, HostFunction> code_;
    Video video_;
    Keyboard keyboard_{video_};
    Mouse mouse_;
    InputRequest inputRequest_;
    ActivityHook activity_;
    // What the devices are handed while a request is installed: it calls a copy of the
    // request, so that the host may install another while it runs. Handing this one on
    // costs nothing per interrupt; copying the request itself would.
    InputRequest forwardRequest_ = [this] {
        InputRequest request = inputRequest_;
        if (request) request();
    };
    const InputRequest noRequest_;
    uint32_t videoWritesSeen_ = 0;
};

// The one machine, built when the library is loaded. It is reached through an inline
// accessor, since every platform call of the plug-in starts here.
[[gnu::visibility("default")]] extern Machine theMachine;
inline Machine& machine() {
    return theMachine;
}

}  // namespace zqm
