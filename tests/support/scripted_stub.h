// A gdb stub of the test's own on a local port, for the faults QEMU never shows.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "host/live/gdbclient.h"
#include "tests/support/flat_guest.h"

namespace zqtest {

// A gdb stub of the test's own on a local port, for the faults QEMU never shows: it takes one
// connection and answers each packet as `answer` says; an answer of nullopt hangs up. Where
// `flood` gives bytes for a packet, the stub sends them over and over instead, a millisecond
// apart, until the connection ends.
class ScriptedStub {
  public:
    using Answer = std::function<std::optional<std::string>(const std::string& packet)>;
    explicit ScriptedStub(Answer answer, Answer flood = nullptr)
        : answer_(std::move(answer)), flood_(std::move(flood)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no local port for the stub";
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedStub() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The lines of `info registers` for a flat 32-bit guest stopped at 0008:00100123.
    static std::string registers() { return kFlatGuestRegisters; }
    // What a healthy stub answers: the guest above, its memory all NOPs.
    static std::string healthy(const std::string& p) {
        using zqhost::GdbClient;
        if (p.rfind("qSupported", 0) == 0) return GdbClient::frame("PacketSize=1000");
        if (p == "?" || p == "s" || p == "\x03") return GdbClient::frame("T05thread:01;");
        if (p.rfind("qRcmd,", 0) == 0)
            return GdbClient::frame("O" + GdbClient::toHex(registers())) + GdbClient::frame("OK");
        if (p[0] == 'm') {
            unsigned addr = 0, len = 0;
            std::sscanf(p.c_str(), "m%x,%x", &addr, &len);
            return GdbClient::frame(GdbClient::toHex(std::string(len, '\x90')));
        }
        if (p == "D") return GdbClient::frame("OK");
        return GdbClient::frame("");
    }

  private:
    void serve() {
        int fd = -1;
        for (int waited = 0; fd < 0 && !stop_ && waited < 600; ++waited) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0) return;
        std::string in;
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            char buf[4096];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
            bool open = true;
            while (open && !in.empty()) {
                if (in[0] == '+' || in[0] == '-') {
                    in.erase(0, 1);
                    continue;
                }
                std::string packet;
                if (in[0] == '\x03') {
                    packet = "\x03";
                    in.erase(0, 1);
                } else {
                    size_t hash = in.find('#');
                    if (in[0] != '$' || hash == std::string::npos || in.size() < hash + 3) break;
                    packet = in.substr(1, hash - 1);
                    in.erase(0, hash + 3);
                    (void)!::send(fd, "+", 1, MSG_NOSIGNAL);
                }
                if (auto bytes = flood_ ? flood_(packet) : std::nullopt; bytes && !bytes->empty()) {
                    floodWith(fd, *bytes);
                    open = false;
                    break;
                }
                auto out = answer_(packet);
                if (!out)
                    open = false;
                else if (!out->empty())
                    (void)!::send(fd, out->data(), out->size(), MSG_NOSIGNAL);
            }
            if (!open) break;
        }
        ::close(fd);
    }
    void floodWith(int fd, const std::string& bytes) {
        char buf[4096];
        while (!stop_) {
            while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Answer answer_;
    Answer flood_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace zqtest
