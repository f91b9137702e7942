// The test guest (tests/pc/guest.asm) booted in qemu-system-i386 with its gdb stub on a free
// local port. The emulator is killed when the object goes, whatever the test's outcome, and
// when the test process itself dies.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zqtest {

// Addresses the guest fills in (see tests/pc/guest.asm).
namespace guest {
inline constexpr uint32_t kDone = 0x002FF000;
inline constexpr uint32_t kDoneValue = 0x600D600D;
inline constexpr uint32_t kResults = 0x00300000;
// The idle loop: 64 NOPs, `call tick` and `jmp idle`; tick (`inc dword [kTicks]`, `ret`) just
// before it. Their addresses are at kIdleAddress and kTickAddress.
inline constexpr uint32_t kIdleAddress = 0x002FF010;
inline constexpr uint32_t kTickAddress = 0x002FF01C;
inline constexpr uint32_t kTicks = 0x002FF020;
inline constexpr unsigned kLdtEntries = 32;
}  // namespace guest

class QemuGuest {
  public:
    // Boots a guest (tests/pc/guest.asm unless another image is named; every one sets the
    // done flag) and waits (up to 20 s) until it has done its work and idles; then the stub
    // is free for a client. ready() says whether that worked.
    explicit QemuGuest(const char* image = ZQ_PC_GUEST);
    ~QemuGuest();
    QemuGuest(const QemuGuest&) = delete;
    QemuGuest& operator=(const QemuGuest&) = delete;

    bool ready() const { return ready_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    void kill();

    static bool available();   // qemu-system-i386 is installed
    static const char* why();  // why it cannot run here

  private:
    bool waitUntilDone();

    pid_t pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

// A local TCP port nobody listens on now.
int freePort();

}  // namespace zqtest
