/*
 * Boots a kernel in QEMU, waits for a line on its serial console, and then stops the guest at a
 * chosen place for a debugger to take over. The constructor leaves a running guest behind, and
 * stopWhere and stopAt each open their own gdb connection, move the guest on and read its
 * registers with parseKernelStop. On success they close that connection with the guest still
 * stopped; when they find no match they detach and it runs on. The human monitor has its own
 * socket and does not need the stub.
 */
#include "tests/support/qemu_kernel.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <thread>
#include <vector>

#include "tests/support/qemu_guest.h"

namespace zqtest {
namespace {

using namespace std::chrono_literals;

// `pattern` needs one group of hex digits, and the first match in the text wins.
std::optional<uint32_t> field(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
}

}  // namespace

std::optional<KernelStop> parseKernelStop(const std::string& text) {
    KernelStop s;
    s.text = text;
    auto cpl = field(text, R"(CPL=([0-3]))");
    auto eip = field(text, R"(EIP=([0-9a-fA-F]{8}))");
    auto cr3 = field(text, R"(CR3=([0-9a-fA-F]{8}))");
    // Tied to the start of a line, so that a CS inside other text does not match.
    auto cs = field(text, R"(\nCS\s*=([0-9a-fA-F]{4}))");
    std::smatch ldt, gdt;
    if (!cpl || !eip || !cr3 || !cs ||
        !std::regex_search(
            text, ldt,
            std::regex(R"(LDT\s*=([0-9a-fA-F]{4}) ([0-9a-fA-F]{8}) ([0-9a-fA-F]{8}))")) ||
        !std::regex_search(text, gdt, std::regex(R"(GDT\s*=\s*([0-9a-fA-F]{8}) ([0-9a-fA-F]{8}))")))
        return std::nullopt;
    s.cpl = *cpl;
    s.eip = *eip;
    s.cr3 = *cr3;
    s.cs = static_cast<uint16_t>(*cs);
    // The LDT row has a selector before its base and limit, the GDT row does not: "LDT=0030
    // c0001000 000000ff" gives selector 0x30, base 0xC0001000 and limit 0xFF.
    s.ldtSelector = static_cast<uint16_t>(std::stoul(ldt[1].str(), nullptr, 16));
    s.ldtBase = static_cast<uint32_t>(std::stoul(ldt[2].str(), nullptr, 16));
    s.ldtLimit = static_cast<uint32_t>(std::stoul(ldt[3].str(), nullptr, 16));
    s.gdtBase = static_cast<uint32_t>(std::stoul(gdt[1].str(), nullptr, 16));
    s.gdtLimit = static_cast<uint32_t>(std::stoul(gdt[2].str(), nullptr, 16));
    return s;
}

QemuKernel::QemuKernel(const std::string& kernel, const std::string& initrd,
                       const std::string& append, const std::string& readyLine,
                       std::chrono::seconds boot, GuestRam ram) {
    if (ram == GuestRam::kInFile) ram_ = std::make_unique<RamFile>();
    std::vector<std::string> memory =
        ram_ ? ram_->qemuArguments(128) : std::vector<std::string>{"-m", "128"};
    std::string serial = "file:" + dir_.file("console.txt");
    std::string monitorSocket = "unix:" + dir_.file("monitor.sock") + ",server=on,wait=off";
    // A port taken between the look and QEMU's bind ends QEMU at once; it is tried again with
    // another. A guest that does not come up in time is not.
    bool ended = true;
    for (int attempt = 0; attempt < 3 && ended; ++attempt) {
        // Only a QEMU that ended by itself sets this again and earns another attempt, with the
        // full `boot` time. A timeout leaves it false, so the loop ends with ready_ false and the
        // guest still running.
        ended = false;
        kill();
        port_ = freePort();
        std::vector<std::string> args{"-kernel", kernel, "-initrd", initrd, "-append", append};
        args.insert(args.end(), memory.begin(), memory.end());
        for (const char* a : {"-display", "none", "-monitor"}) args.push_back(a);
        args.push_back(monitorSocket);
        args.push_back("-serial");
        args.push_back(serial);
        for (const char* a : {"-parallel", "none", "-no-reboot", "-gdb"}) args.push_back(a);
        args.push_back("tcp:127.0.0.1:" + std::to_string(port_));
        pid_ = startQemu(args);
        auto deadline = std::chrono::steady_clock::now() + boot;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                ended = true;
                break;
            }
            // The console's lines end in CR LF.
            if (console().find(readyLine + "\r\n") != std::string::npos) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
}

QemuKernel::~QemuKernel() {
    // Done in the body, while dir_ and ram_ still exist, so QEMU is gone before they are
    // destroyed.
    kill();
}

void QemuKernel::kill() {
    stopQemu(pid_);
}

std::string QemuKernel::console() const {
    return readFile(dir_.file("console.txt"));
}

std::optional<KernelStop> QemuKernel::stopWhere(
    const std::function<bool(const KernelStop&)>& wanted,
    const std::function<void(zqhost::GdbClient&)>& whileStopped, int tries) {
    // Attaching stops the guest wherever it is.
    auto stub = zqhost::GdbClient::connect(address(), 5000ms);
    stub.request("?", true);
    for (int slice = 0; slice < tries; ++slice) {
        // A stop that cannot be parsed counts as a miss and uses up a try like any other.
        auto stop = parseKernelStop(stub.monitor("info registers"));
        if (stop && wanted(*stop)) {
            // The callback must leave the guest where it is: `stop` was read before it and is
            // returned unchanged.
            if (whileStopped) whileStopped(stub);
            stub.close();
            return stop;
        }
        // The slices' lengths differ, so that a stop does not fall on the same tick again.
        stub.send("c");
        // The slices last 5, 8, 11, 14, 17, 20 and 23 ms and then start again at 5, so the default
        // 400 tries let the guest run for about 5.6 s in all.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + slice % 7 * 3));
        stub.sendBreak();
        stub.receive();
    }
    stub.request("D");
    return std::nullopt;
}

std::optional<KernelStop> QemuKernel::stopAt(
    uint32_t where, const std::function<void(zqhost::GdbClient&)>& whileStopped,
    std::chrono::milliseconds wait) {
    auto stub = zqhost::GdbClient::connect(address(), 5000ms);
    stub.request("?", true);
    char at[32];
    std::snprintf(at, sizeof at, "%x,1", where);
    if (stub.request(std::string("Z0,") + at) != "OK") {
        stub.request("D");
        return std::nullopt;
    }
    stub.send("c");
    auto reply = stub.stopReply("c", wait);
    if (!reply) {
        stub.sendBreak();
        stub.receive();
    }
    // Taken back after a hit and after a timeout alike, before the guest can run again; a
    // breakpoint left behind would stop it later with no one waiting for it.
    stub.request(std::string("z0,") + at);
    auto stop = parseKernelStop(stub.monitor("info registers"));
    // A stop for another reason leaves eip elsewhere and counts as a miss. So does a timeout, even
    // if the break happened to land on `where`.
    if (!reply || !stop || stop->eip != where) {
        stub.request("D");
        return std::nullopt;
    }
    if (whileStopped) whileStopped(stub);
    stub.close();
    return stop;
}

std::string QemuKernel::monitor(const std::string& command, std::chrono::milliseconds wait) const {
    return monitorCommand(dir_.file("monitor.sock"), command, wait);
}

// Both numbers go out in hex: 16 bytes at 0x1000 are "m1000,10". The length is checked as well as
// the error, so a shorter answer is not taken for the whole range.
std::optional<std::string> readGuest(zqhost::GdbClient& stub, uint32_t address, uint32_t length) {
    char request[32];
    std::snprintf(request, sizeof request, "m%x,%x", address, length);
    std::string reply = stub.request(request), bytes;
    if (zqhost::GdbClient::isError(reply) || !zqhost::GdbClient::fromHex(reply, bytes) ||
        bytes.size() != length)
        return std::nullopt;
    return bytes;
}

}  // namespace zqtest
