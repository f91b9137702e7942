#include "host/live/livetarget.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/common/hex.h"
#include "host/common/peertext.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr size_t kReadsInFlight = 16;
// The range a stub's PacketSize is taken in: `m` reads of 512 bytes to 64 KiB.
constexpr uint64_t kMinPacketSize = 0x400;
constexpr uint64_t kMaxPacketSize = 0x20000;

// Numbers in packets: lower case, as gdb writes them.
std::string hex(uint32_t value) {
    return hexDigits(value, 1, HexCase::Lower);
}

}  // namespace

Target liveTargetFor(const std::string& address) {
    Target t;
    t.name = "gdb " + address;
    t.source = "--gdb " + address;
    t.processHandle = 0x5C;
    t.threadId = 1;
    t.extenderKernel = false;
    return t;
}

std::unique_ptr<LiveTarget> LiveTarget::attach(const std::string& address, Milliseconds timeout,
                                               GdbLog* log, std::unique_ptr<SharedRam> ram) {
    GdbClient connection = [&] {
        try {
            return GdbClient::connect(address, timeout);
        } catch (const GdbError& e) {
            if (log) log->note(e.what());
            throw;
        }
    }();
    if (log) log->note("connected to " + address);
    connection.setLog(log);
    return std::make_unique<LiveTarget>(std::move(connection), std::move(ram));
}

LiveTarget::LiveTarget(GdbClient connection, std::unique_ptr<SharedRam> ram)
    : connection_(std::move(connection)),
      pages_([this](uint32_t linear, uint8_t* out, uint32_t size) {
          return fetchUpTo(linear, out, size);
      }),
      ram_(std::move(ram)) {
    if (ram_) {
        walk_.emplace(PagingMode{}, [this](uint64_t physical, void* out, uint32_t size) {
            if (ram_->read(physical, out, size)) return true;
            tableOutsideRam_ = true;
            return false;
        });
    }
    handshake();
    readState();
    if (ram_) checkRamFile();
}

void LiveTarget::checkRamFile() {
    // Another guest's RAM file (or a file of something else) would answer every read, wrongly:
    // the start of the GDT, read both ways at this stop, tells.
    uint32_t size = std::min<uint32_t>(state_.gdtLimit + 1, 0x100);
    std::vector<uint8_t> viaStub(size), viaFile(size);
    if (fetchUpTo(state_.gdtBase, viaStub.data(), size) != size) return;
    if (!readFromRam(state_.gdtBase, viaFile.data(), size)) return;
    if (viaStub != viaFile)
        throw GdbError("the RAM file (--gdb-ram) is not this guest's RAM: the GDT at " +
                       hexDigits(state_.gdtBase, 8) + " reads otherwise through the stub");
}

LiveTarget::~LiveTarget() {
    if (installed_) installed_->memory().setPageSource(nullptr);
}

void LiveTarget::handshake() {
    std::string features;
    try {
        features = connection_.request("qSupported:xmlRegisters=i386");
    } catch (const GdbError& e) {
        // A stub that takes the connection and never answers its first packet is most often
        // serving another client: QEMU's serves one at a time and leaves the next one waiting.
        if (std::string_view(e.what()).find("acknowledge") == std::string_view::npos) throw;
        throw GdbError(std::string(e.what()) + kBusyStubHint);
    }
    if (GdbClient::isError(features) || features.empty())
        throw GdbError("the gdb stub refused the first request (qSupported)");
    std::istringstream in(features);
    for (std::string item; std::getline(in, item, ';');) {
        if (item.rfind("PacketSize=", 0) != 0 || item.size() > 11 + 16) continue;
        if (auto size = readHex(std::string_view(item).substr(11))) {
            // Each byte read comes back as two characters, in a packet of at most `size`. A
            // size out of all proportion is the stub's mistake: a tiny one would cost a round
            // trip per few bytes, a huge one a reply the stub cannot hold.
            uint64_t packet = std::clamp<uint64_t>(*size, kMinPacketSize, kMaxPacketSize);
            maxRead_ = static_cast<uint32_t>(packet / 2);
        }
    }
    std::string why = connection_.request("?", true);
    if (why.empty() || why[0] == 'W' || why[0] == 'X')
        throw GdbError("the gdb stub has no running guest to debug");
    if (!GdbClient::isStopReply(why))
        throw GdbError("the gdb stub sent a malformed answer to \"?\": " + peerText(why));
}

void LiveTarget::readState() {
    dropPages();
    std::string text = connection_.monitor("info registers", kInfoRegistersLimit);
    GuestState s;
    std::string error;
    if (!parseInfoRegisters(text, s, error)) throw GdbError(error);
    state_ = s;
    if (walk_) walk_->setMode(PagingMode::of(s));
    tables_.read(s, [this](uint32_t linear, uint8_t* out, uint32_t size) {
        return fetch(linear, out, size);
    });
    if (installed_) install(*installed_);
}

void LiveTarget::install(zqm::Machine& m) {
    installed_ = &m;
    m.memory().setPageSource(this);
    tables_.install(m);
}

uint32_t LiveTarget::fetchUpTo(uint32_t linear, uint8_t* out, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        // A few reads in flight at once: each waits for the stub's turn around, not for ours.
        std::vector<std::string> requests;
        std::vector<uint32_t> lengths;
        for (uint32_t at = done; at < size && requests.size() < kReadsInFlight;) {
            uint32_t length = std::min(size - at, maxRead_);
            requests.push_back("m" + hex(linear + at) + "," + hex(length));
            lengths.push_back(length);
            at += length;
        }
        auto replies = requests.size() == 1
                           ? std::vector<std::string>{connection_.request(requests[0])}
                           : connection_.requestAll(requests);
        for (size_t i = 0; i < replies.size(); ++i) {
            if (GdbClient::isError(replies[i])) return done;
            std::string bytes;
            if (!GdbClient::fromHex(replies[i], bytes) || bytes.size() > lengths[i])
                throw GdbError("the gdb stub sent a malformed answer to a memory read");
            std::memcpy(out + done, bytes.data(), bytes.size());
            done += static_cast<uint32_t>(bytes.size());
            // A short answer ends the run: the reads behind it began at the wrong place.
            if (bytes.size() < lengths[i]) return done;
        }
    }
    return done;
}

bool LiveTarget::fetch(uint32_t linear, uint8_t* out, uint32_t size) {
    if (ram_) return readFromRam(linear, out, size);
    return fetchUpTo(linear, out, size) == size;
}

LiveTarget::RamPlace LiveTarget::ramPlace(uint32_t pageNumber) {
    auto physical = walk_->translate(pageNumber * zqm::kPageSize);
    // A table the file does not hold is one the stub's walk may still read. The walk keeps it
    // as unreadable without asking again, so once one is met every page the walk cannot
    // translate is the stub's to say, until the tables are walked anew.
    if (!physical) return {nullptr, tableOutsideRam_};
    const uint8_t* bytes = ram_->at(*physical, zqm::kPageSize);
    return {bytes, bytes == nullptr};
}

const uint8_t* LiveTarget::ramPage(uint32_t pageNumber) {
    RamPlace place = ramPlace(pageNumber);
    if (!place.throughStub) return place.bytes;
    return pages_.page(pageNumber, 0);
}

bool LiveTarget::readFromRam(uint32_t linear, uint8_t* out, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        uint32_t at = linear + done;
        uint32_t offset = at % zqm::kPageSize;
        uint32_t length = std::min(size - done, zqm::kPageSize - offset);
        RamPlace place = ramPlace(at / zqm::kPageSize);
        if (place.bytes) {
            std::memcpy(out + done, place.bytes + offset, length);
        } else if (!place.throughStub || fetchUpTo(at, out + done, length) != length) {
            return false;
        }
        done += length;
    }
    return true;
}

bool LiveTarget::readLinear(uint32_t linear, void* out, uint32_t size) {
    if (uint64_t{linear} + size > 0x100000000ULL) return false;
    return fetch(linear, static_cast<uint8_t*>(out), size);
}

LiveTarget::Stop LiveTarget::step() {
    dropPages();
    Stop stop = stepGuest(connection_);
    readState();
    return stop;
}

LiveTarget::Stop LiveTarget::resume(const std::function<bool()>& interrupt, Milliseconds every) {
    if (const LivePoint* here = points_.breakAt(pcLinear())) {
        // The stub would stop at once where the guest stands: that instruction is stepped with
        // its breakpoint lifted, as gdb does.
        LivePoint lifted = *here;
        points_.lift(connection_, lifted);
        Stop first = stepGuest(connection_);
        points_.replant(connection_, lifted);
        if (first.kind != LiveStopKind::Step) return first;
    }
    return runGuest(connection_, interrupt, every);
}

void LiveTarget::name(Stop& stop) const {
    if (stop.kind != LiveStopKind::Breakpoint) return;
    if (stop.watchAddress) {
        if (const LivePoint* w = points_.watchHolding(*stop.watchAddress))
            stop.point = pointText(*w);
        return;
    }
    if (const LivePoint* b = points_.breakAt(pcLinear())) stop.point = pointText(*b);
}

LiveTarget::Stop LiveTarget::run(const std::function<bool()>& interrupt, Milliseconds every) {
    dropPages();
    Stop stop = resume(interrupt, every);
    readState();
    name(stop);
    return stop;
}

LiveTarget::Stop LiveTarget::runTo(uint32_t linear, const std::function<bool()>& interrupt,
                                   Milliseconds every, const std::string& label) {
    dropPages();
    points_.addBreak(connection_, linear, true, label);
    Stop stop;
    try {
        stop = resume(interrupt, every);
    } catch (const GdbError&) {
        // The one-shot breakpoint is not left behind in a stub that is still there.
        try {
            points_.removeAll(connection_, true);
        } catch (const GdbError&) {
        }
        throw;
    }
    readState();
    name(stop);
    points_.removeAll(connection_, true);
    return stop;
}

void LiveTarget::detach() {
    if (!connection_.open()) return;
    try {
        points_.removeAll(connection_);
    } catch (const GdbError&) {
        // Detaching still: a stub that lost one forgets the rest with the connection.
    }
    try {
        connection_.request("D");
    } catch (const GdbError&) {
        // Going anyway.
    }
    connection_.close();
}

}  // namespace zqhost
