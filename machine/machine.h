// The PC the plug-in runs on. One instance per process (`machine()`), shared by the host, which
// fills it, and the plug-in, which reaches it only through calls shaped like the platform's own
// interfaces. The machine depends on nothing of either.
//
// Each service is a device of its own that owns its behaviour and its log lines; a device is
// handed the devices it works with at its construction, here, and never reaches for the
// machine. The free functions the platform and the host call (lar16, readByteThrough,
// ReadProcessMemory, the kernel's exports, ...) are defined in machine.cpp, each forwarding to
// the device behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "api/platform.h"
#include "machine/activity.h"
#include "machine/cpu.h"
#include "machine/descriptor.h"
#include "machine/dos.h"
#include "machine/dpmi.h"
#include "machine/guestcode.h"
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

// A far pointer as the 16-bit build holds it (api/platform.h).
using zquser::platform::farOffset;
using zquser::platform::farSelector;
using zquser::platform::makeFar;

class Machine {
  public:
    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    GuestMemory& memory() { return memory_; }
    DescriptorTable& ldt() { return ldt_; }
    DescriptorTable& gdt() { return gdt_; }
    // The processor: its registers and its instructions.
    Processor& processor() { return processor_; }
    DpmiHost& dpmi() { return dpmi_; }
    Win32Process& win32() { return win32_; }
    ExtenderKernel& kernel() { return kernel_; }
    DosDrives& drives() { return drives_; }
    // Not cleared by reset: it belongs to whoever watches the machine.
    PlatformLog& log() { return log_; }
    KernelHeap& heap() { return heap_; }
    Video& video() { return video_; }
    Keyboard& keyboard() { return keyboard_; }
    Mouse& mouse() { return mouse_; }

    // A software interrupt with its register block, handed to the service behind its vector:
    // INT 16h (keyboard), 31h (DPMI) and 33h (mouse). An interrupt nobody serves returns with
    // the carry flag set.
    void interrupt(uint8_t number, RegisterBlock& r);
    // Every platform call other than a mouse poll ends a wait for input (see Keyboard); the
    // services that are not interrupts report themselves here.
    void notePlatformCall() { activity_.platformCall(); }
    // The host's side of waiting for input; none in a machine nobody types on.
    void setInputRequest(InputRequest request) { activity_.setInputRequest(std::move(request)); }
    // Called at every platform call the program makes, waiting or not, with `look` true at its
    // looks at the keyboard and mouse: the host's chance to put keys that arrived into the
    // buffer and to show the screen, as a PC's interrupts do whatever the program is doing.
    // None in a machine nobody watches.
    void setActivityHook(ActivityHook hook) { activity_.setHook(std::move(hook)); }
    bool hasInputRequest() const { return activity_.hasInputRequest(); }

    // The processor's (see Processor).
    const Descriptor* descriptorFor(uint16_t selector) const {
        return processor_.descriptorFor(selector);
    }
    std::optional<uint32_t> resolveFar(uint32_t far, uint32_t size) const {
        return processor_.resolveFar(far, size);
    }

    // Code addresses: `address` is what a guest holds (a flat address or a far pointer).
    void bindCode(uint32_t address, HostFunction fn) { code_.bind(address, std::move(fn)); }
    bool hasCode(uint32_t address) const { return code_.has(address); }
    // Calls the host function behind a code address; false when nothing is there.
    bool callCode(uint32_t address, std::span<const uint32_t> args, uint32_t& result) {
        return code_.call(address, args, result);
    }

    // Back to a machine with nothing in it.
    void reset();

  private:
    // In the order the devices need each other: what a device is handed is built before it
    // (the keyboard and the host's activity hold each other, and neither uses the other
    // while they are built).
    PlatformLog log_;
    GuestMemory memory_;
    DescriptorTable ldt_{kLdtEntries};
    DescriptorTable gdt_{kGdtEntries};
    Video video_;
    Activity activity_{keyboard_};
    Keyboard keyboard_{video_, log_, activity_};
    Mouse mouse_{keyboard_, log_, activity_};
    GuestCode code_{activity_};
    Processor processor_{ldt_, gdt_, memory_, log_, activity_};
    DpmiHost dpmi_{ldt_, processor_, log_, activity_};
    Win32Process win32_{memory_, log_, activity_};
    KernelHeap heap_{ldt_, gdt_, memory_};
    ExtenderKernel kernel_{processor_, memory_, ldt_, code_, heap_, log_, activity_};
    DosDrives drives_{log_, activity_};
};

// The one machine, built when the library is loaded. It is reached through an inline
// accessor, since every platform call of the plug-in starts here.
[[gnu::visibility("default")]] extern Machine theMachine;
inline Machine& machine() {
    return theMachine;
}

}  // namespace zqm
