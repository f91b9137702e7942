// The test guest (tests/pc/guest.asm) booted in qemu-system-i386 with its gdb stub on a free
// local port. The emulator is killed when the object goes, whatever the test's outcome, and
// when the test process itself dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Where a guest's RAM lives: QEMU's own memory, or a file QEMU shares (zqhost --gdb-ram).
enum class GuestRam { kPrivate, kInFile };

// A name for a guest's RAM file: under /dev/shm where there is one (RAM itself), else in the
// build tree. The file (QEMU makes it) is removed when the object goes.
class RamFile {
  public:
    RamFile();
    ~RamFile();
    RamFile(const RamFile&) = delete;
    RamFile& operator=(const RamFile&) = delete;
    const std::string& path() const { return path_; }
    // QEMU's arguments that keep the guest's `megabytes` of RAM in the file.
    std::vector<std::string> qemuArguments(unsigned megabytes) const;

  private:
    std::string path_;
};

class QemuGuest {
  public:
    // Boots a guest (tests/pc/guest.asm unless another image is named; every one sets the
    // done flag) and waits (up to 20 s) until it has done its work and idles; then the stub
    // is free for a client. ready() says whether that worked. With GuestRam::kInFile its RAM
    // is in ramFile().
    // `cpu`, when given, is QEMU's -cpu (a model and its features: "qemu32,+nx").
    explicit QemuGuest(const char* image = ZQ_PC_GUEST, GuestRam ram = GuestRam::kPrivate,
                       const std::string& cpu = "");
    ~QemuGuest();
    QemuGuest(const QemuGuest&) = delete;
    QemuGuest& operator=(const QemuGuest&) = delete;

    bool ready() const { return ready_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    void kill();
    // A QMP monitor of its own for zqhost's --qmp (a unix socket's path).
    const std::string& qmpPath() const { return qmpPath_; }
    // The guest's RAM file, empty when its RAM is QEMU's own.
    std::string ramFile() const { return ram_ ? ram_->path() : ""; }

    // Through QEMU's monitor, which never stops the guest: what `info status` says after
    // "VM status: " ("running", "paused", "paused (debug)"; empty when the monitor does not
    // answer), and a 32-bit word of guest physical memory (`xp`).
    std::string vmStatus();
    std::optional<uint32_t> physicalWord(uint32_t address);
    // `size` bytes of guest physical memory from `address` (`xp`); empty when the monitor does
    // not answer with all of them.
    std::vector<uint8_t> physicalBytes(uint32_t address, uint32_t size);
    // Whether the guest runs as no debugger had come: QEMU says so, and its tick counter
    // (guest::kTicks) moves over `wait`, twice in a row, so that a breakpoint left in its idle
    // loop would have stopped it. Says what it saw in `seen`.
    bool runsFreely(std::string& seen,
                    std::chrono::milliseconds wait = std::chrono::milliseconds(300));

    static bool available();   // qemu-system-i386 is installed
    static const char* why();  // why it cannot run here

    // A monitor command's output, up to its next prompt; empty when there is none.
    std::string monitor(const std::string& command);

  private:
    bool waitUntilDone();

    std::unique_ptr<RamFile> ram_;
    std::string monitorPath_;
    std::string qmpPath_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

// A command to the QEMU human monitor listening at `socketPath` (`-monitor unix:PATH,server=on,
// wait=off`): its output up to the next prompt (the echo of the command line included), or
// empty when there is none within `wait` or it is longer than `limit` bytes.
std::string monitorCommand(const std::string& socketPath, const std::string& command,
                           std::chrono::milliseconds wait = std::chrono::seconds(5),
                           size_t limit = size_t{16} << 20);

// A local TCP port nobody listens on now.
int freePort();

// qemu-system-i386 started with `arguments` (the program's name not among them), killed when
// the test process dies; its process id.
pid_t startQemu(const std::vector<std::string>& arguments);
// Kills and reaps a QEMU that startQemu started (pid <= 0: none); `pid` is -1 afterwards.
void stopQemu(pid_t& pid);

}  // namespace zqtest
