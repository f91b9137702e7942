#include "tests/support/qemu_guest.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/live/gdbclient.h"

namespace zqtest {
namespace {

using namespace std::chrono_literals;
constexpr const char* kQemu = "/usr/bin/qemu-system-i386";

}  // namespace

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

bool QemuGuest::available() {
    return ::access(kQemu, X_OK) == 0;
}

const char* QemuGuest::why() {
    return "qemu-system-i386 is not installed (tools/bootstrap.sh installs qemu-system-x86)";
}

QemuGuest::QemuGuest(const char* image) {
    // A port taken between the look and QEMU's bind is tried again with another.
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
        kill();
        port_ = freePort();
        std::string gdb = "tcp:127.0.0.1:" + std::to_string(port_);
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            std::vector<const char*> args{
                kQemu,  "-kernel",    image,  "-m",        "64",   "-display",
                "none", "-monitor",   "none", "-serial",   "none", "-parallel",
                "none", "-no-reboot", "-gdb", gdb.c_str(), nullptr};
            execv(kQemu, const_cast<char* const*>(args.data()));
            _exit(127);
        }
        ready_ = waitUntilDone();
    }
}

QemuGuest::~QemuGuest() {
    kill();
}

void QemuGuest::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool QemuGuest::waitUntilDone() {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;  // QEMU ended (its port was taken, say)
        }
        try {
            auto c = zqhost::GdbClient::connect(address(), 1000ms);
            c.request("?", true);
            for (int look = 0; look < 100; ++look) {
                std::string flag = c.request("m2ff000,4");
                if (flag == "0d600d60") {
                    c.request("D");  // the guest runs on, the stub is free again
                    return true;
                }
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
