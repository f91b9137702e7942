// A kernel and an initramfs booted in qemu-system-i386 with the serial console in a file, the
// gdb stub on a free local port and the human monitor on a socket of its own: a real operating
// system as the debuggee. The emulator is
// killed when the object goes, whatever the test's outcome, and when the test process dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/live/gdbclient.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/temp_dir.h"

namespace zqtest {

// Where the guest stands at a stop, from the monitor's `info registers`.
struct KernelStop {
    unsigned cpl = 0;
    uint32_t eip = 0, cr3 = 0, gdtBase = 0, gdtLimit = 0;
    uint16_t cs = 0, ldtSelector = 0;
    uint32_t ldtBase = 0, ldtLimit = 0;
    std::string text;  // the monitor's whole answer, for a failure's message
};

// The fields of `info registers` that KernelStop holds; nullopt when one is missing.
std::optional<KernelStop> parseKernelStop(const std::string& infoRegisters);

class QemuKernel {
  public:
    // Boots `kernel` with `initrd` and the command line `append` and waits (up to `boot`) until
    // the serial console has shown the line `ready`. ready() says whether that worked. With
    // GuestRam::kInFile its RAM is in ramFile().
    QemuKernel(const std::string& kernel, const std::string& initrd, const std::string& append,
               const std::string& readyLine, std::chrono::seconds boot,
               GuestRam ram = GuestRam::kPrivate);
    ~QemuKernel();
    QemuKernel(const QemuKernel&) = delete;
    QemuKernel& operator=(const QemuKernel&) = delete;

    bool ready() const { return ready_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Everything the guest has written to its serial console so far.
    std::string console() const;

    // Lets the guest run in short slices until a stop satisfies `wanted` (up to `tries`
    // slices) and leaves it stopped there: the connection is closed without a detach, so the
    // stub keeps the guest where it is until the next client, zqhost, attaches. `whileStopped`
    // reads what it needs through the stub before that. nullopt when no stop satisfied it.
    std::optional<KernelStop> stopWhere(const std::function<bool(const KernelStop&)>& wanted,
                                        const std::function<void(zqhost::GdbClient&)>& whileStopped,
                                        int tries = 400);
    // Lets the guest run up to a breakpoint at `where` (a kernel function that runs often,
    // say), takes the breakpoint back and leaves the guest stopped there, as stopWhere does.
    // nullopt when the stub refused the breakpoint or the guest did not reach it within `wait`.
    std::optional<KernelStop> stopAt(uint32_t where,
                                     const std::function<void(zqhost::GdbClient&)>& whileStopped,
                                     std::chrono::milliseconds wait = std::chrono::seconds(10));
    // A human-monitor command's output (see monitorCommand); the monitor never stops or runs
    // the guest, and answers while a client holds the stub.
    std::string monitor(const std::string& command,
                        std::chrono::milliseconds wait = std::chrono::seconds(10)) const;

    void kill();
    // The guest's RAM file, empty when its RAM is QEMU's own.
    std::string ramFile() const { return ram_ ? ram_->path() : ""; }

  private:
    TempDir dir_;
    std::unique_ptr<RamFile> ram_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

// Bytes of the guest's linear memory through the stub, at the stop it stands at; nullopt where
// the stub cannot read them (nothing mapped there).
std::optional<std::string> readGuest(zqhost::GdbClient& stub, uint32_t address, uint32_t length);

}  // namespace zqtest
