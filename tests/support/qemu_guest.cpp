/*
 * Runs qemu-system-i386 as a child process, watches it through its gdb stub and human monitor, and
 * kills it at the end. The constructor picks file names and a port, startQemu launches the child,
 * and waitUntilDone polls the stub until the guest has set its flag; a failed attempt is started
 * over, three attempts at most. pid_ holds the child while there is one to kill and reap, and -1
 * otherwise. Later questions go through monitorCommand, one connection per command, and vmStatus,
 * physicalWord and physicalBytes pick their values out of its text.
 */
#include "tests/support/qemu_guest.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "host/live/gdbclient.h"

namespace zqtest {
namespace {

using namespace std::chrono_literals;
constexpr const char* kQemu = "/usr/bin/qemu-system-i386";

}  // namespace

// The zeroed address asks bind for port 0, so the system picks an unused port and getsockname
// reads it back. The socket is closed so that QEMU can take that port.
int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

pid_t startQemu(const std::vector<std::string>& arguments) {
    // Made before the fork: the child only calls what is safe between a fork and an exec.
    std::vector<const char*> args{kQemu};
    for (const auto& a : arguments) args.push_back(a.c_str());
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The death signal covers only a parent that dies after this call. One that died earlier
        // shows as a changed parent pid, so the check must come second; the other way round, a
        // death between the two would go unnoticed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        execv(kQemu, const_cast<char* const*>(args.data()));
        _exit(127);
    }
    return pid;
}

void stopQemu(pid_t& pid) {
    // Zero and negative pids must not reach kill(): 0 means the whole process group and -1 every
    // process the caller may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

RamFile::RamFile() {
    static std::atomic<unsigned> made{0};
    std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ZQ_TEST_BINARY_DIR;
    path_ = folder + "/zqtest-ram-" + std::to_string(getpid()) + "-" + std::to_string(made++);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

RamFile::~RamFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

// Both sizes must agree, so both come from `megabytes`: 64 gives "-m 64" and "size=64M". share=on
// sends guest writes to the file itself, where another process that maps it sees them.
std::vector<std::string> RamFile::qemuArguments(unsigned megabytes) const {
    std::string size = std::to_string(megabytes) + "M";
    return {
        "-m",       std::to_string(megabytes),
        "-object",  "memory-backend-file,id=ram,size=" + size + ",mem-path=" + path_ + ",share=on",
        "-machine", "memory-backend=ram"};
}

bool QemuGuest::available() {
    return ::access(kQemu, X_OK) == 0;
}

const char* QemuGuest::why() {
    return "qemu-system-i386 is not installed (tools/bootstrap.sh installs qemu-system-x86)";
}

QemuGuest::QemuGuest(const char* image, GuestRam ram, const std::string& cpu) {
    if (ram == GuestRam::kInFile) ram_ = std::make_unique<RamFile>();
    static std::atomic<unsigned> monitors{0};
    monitorPath_ = std::string(ZQ_TEST_BINARY_DIR) + "/qemu-monitor-" + std::to_string(getpid()) +
                   "-" + std::to_string(monitors) + ".sock";
    // The counter moves on only here, so the first guest's two sockets both carry 0 and the next
    // guest's both carry 1.
    qmpPath_ = std::string(ZQ_TEST_BINARY_DIR) + "/qemu-qmp-" + std::to_string(getpid()) + "-" +
               std::to_string(monitors++) + ".sock";
    std::vector<std::string> memory =
        ram_ ? ram_->qemuArguments(64) : std::vector<std::string>{"-m", "64"};
    // A port taken between the look and QEMU's bind is tried again with another.
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
        kill();
        port_ = freePort();
        std::vector<std::string> args{"-kernel", image};
        if (!cpu.empty()) args.insert(args.end(), {"-cpu", cpu});
        args.insert(args.end(), memory.begin(), memory.end());
        std::filesystem::remove(monitorPath_);
        std::filesystem::remove(qmpPath_);
        for (const char* a :
             {"-display", "none", "-serial", "none", "-parallel", "none", "-no-reboot", "-monitor"})
            args.push_back(a);
        args.push_back("unix:" + monitorPath_ + ",server=on,wait=off");
        args.push_back("-qmp");
        args.push_back("unix:" + qmpPath_ + ",server=on,wait=off");
        args.push_back("-gdb");
        args.push_back("tcp:127.0.0.1:" + std::to_string(port_));
        pid_ = startQemu(args);
        ready_ = waitUntilDone();
    }
}

QemuGuest::~QemuGuest() {
    // QEMU must be gone before its files are. ram_ is destroyed after this body, so the RAM file
    // outlives the process too.
    kill();
    std::error_code ec;
    std::filesystem::remove(monitorPath_, ec);
    std::filesystem::remove(qmpPath_, ec);
}

// A new connection is greeted with a banner and a prompt, which are read before the command is
// sent; otherwise that first prompt would pass for the end of the output. One deadline covers both
// reads.
std::string monitorCommand(const std::string& socketPath, const std::string& command,
                           std::chrono::milliseconds wait, size_t limit) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The terminating NUL needs room too: with a sun_path of 108 bytes, 107 characters fit.
    if (socketPath.size() >= sizeof a.sun_path) {
        if (fd >= 0) ::close(fd);
        return "";
    }
    std::memcpy(a.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return "";
    }
    // Everything up to the next prompt, within the deadline and the bound.
    auto until = std::chrono::steady_clock::now() + wait;
    // The whole text is searched after each read, so a prompt split over two reads is still found.
    // poll waits at most 100 ms at a time, which keeps the deadline in view when nothing arrives.
    auto upToPrompt = [fd, until, limit](std::string& text) {
        while (text.find("(qemu) ") == std::string::npos && text.size() <= limit &&
               std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            char buffer[65536];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text.find("(qemu) ") != std::string::npos;
    };
    std::string banner, output;
    bool ok = upToPrompt(banner);
    std::string line = command + "\n";
    // MSG_NOSIGNAL turns a write to a QEMU that has ended into an error; without it SIGPIPE would
    // kill the test process.
    ok = ok &&
         ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    ok = ok && upToPrompt(output);
    ::close(fd);
    return ok ? output : "";
}

std::string QemuGuest::monitor(const std::string& command) {
    return monitorCommand(monitorPath_, command);
}

std::string QemuGuest::vmStatus() {
    std::string text = monitor("info status");
    size_t at = text.find("VM status: ");
    if (at == std::string::npos) return "";
    size_t end = text.find_first_of("\r\n", at);
    return text.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
}

std::optional<uint32_t> QemuGuest::physicalWord(uint32_t address) {
    char command[64];
    std::snprintf(command, sizeof command, "xp /1wx 0x%x", address);
    std::string text = monitor(command);
    // The echoed command has no colon before its 0x, so this finds the value: "002ff020:
    // 0x0000002a" gives the digits 0000002a, that is 42.
    size_t at = text.find(": 0x");
    if (at == std::string::npos) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(text.substr(at + 4, 8), nullptr, 16));
}

std::vector<uint8_t> QemuGuest::physicalBytes(uint32_t address, uint32_t size) {
    char command[64];
    std::snprintf(command, sizeof command, "xp /%ubx 0x%x", size, address);
    std::istringstream lines(monitor(command));
    std::vector<uint8_t> bytes;
    // Lines of "ADDRESS: 0xNN 0xNN ...".
    for (std::string line; std::getline(lines, line);) {
        size_t colon = line.find(": 0x");
        if (colon == std::string::npos) continue;
        std::istringstream words(line.substr(colon + 1));
        for (std::string word; words >> word;)
            if (word.rfind("0x", 0) == 0)
                bytes.push_back(static_cast<uint8_t>(std::stoul(word.substr(2), nullptr, 16)));
    }
    if (bytes.size() != size) bytes.clear();
    return bytes;
}

bool QemuGuest::runsFreely(std::string& seen, std::chrono::milliseconds wait) {
    seen.clear();
    auto ticks = physicalWord(guest::kTicks);
    for (int look = 0; look < 2; ++look) {
        std::this_thread::sleep_for(wait);
        std::string status = vmStatus();
        auto later = physicalWord(guest::kTicks);
        char text[96];
        std::snprintf(text, sizeof text, "[%s, ticks %08X -> %08X] ", status.c_str(),
                      ticks.value_or(0), later.value_or(0));
        seen += text;
        // Any change counts as movement, so a counter that wraps past zero still passes.
        if (status != "running" || !ticks || !later || *later == *ticks) return false;
        ticks = later;
    }
    return true;
}

void QemuGuest::kill() {
    stopQemu(pid_);
}

bool QemuGuest::waitUntilDone() {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The waitpid above has also reaped the child, so its pid is forgotten: a later kill()
            // could otherwise hit an unrelated process given the same number.
            pid_ = -1;
            return false;  // QEMU ended (its port was taken, say)
        }
        try {
            auto c = zqhost::GdbClient::connect(address(), 1000ms);
            c.request("?", true);
            for (int look = 0; look < 100; ++look) {
                // The four bytes at kDone come in memory order, lowest first, so kDoneValue
                // 0x600D600D reads as 0d 60 0d 60.
                std::string flag = c.request("m2ff000,4");
                if (flag == "0d600d60") {
                    c.request("D");  // the guest runs on, the stub is free again
                    return true;
                }
                // The guest works only while it runs, so it gets 50 ms between looks. The break's
                // stop reply has to be received here, or it would stand in front of the next
                // memory read's answer.
                c.send("c");
                std::this_thread::sleep_for(50ms);
                c.sendBreak();
                c.receive();
            }
            return false;
        } catch (const zqhost::GdbError&) {
            std::this_thread::sleep_for(50ms);  // not listening yet
        }
    }
    return false;
}

}  // namespace zqtest
