#include "host/live/livetarget.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/common/hex.h"
#include "host/common/peertext.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

// The range a stub's PacketSize is taken in: `m` reads of 512 bytes to 64 KiB.
constexpr uint64_t kMinPacketSize = 0x400;
constexpr uint64_t kMaxPacketSize = 0x20000;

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
      pages_([this](uint32_t firstPage, uint32_t count, LivePageCache::Pages& pages) {
          fetchPages(firstPage, count, pages);
      }),
      ram_(std::move(ram)) {
    pages_.setKnownAbsent([this](uint32_t pageNumber) {
        return walkingThroughStub() && absentPages(pageNumber, 1) != 0;
    });
    if (ram_) {
        walk_.emplace(PagingMode{}, [this](uint64_t physical, void* out, uint32_t size) {
            if (ram_->read(physical, out, size)) return true;
            tableOutsideRam_ = true;
            return false;
        });
    }
    try {
        handshake();
        if (!ram_ && physicalMode_) {
            walk_.emplace(PagingMode{}, [this](uint64_t physical, void* out, uint32_t size) {
                return readPhysical(physical, out, size);
            });
            walk_->setReadAll(
                [this](std::vector<PhysicalPiece>& pieces) { readPhysicalAll(pieces); });
        }
        readState();
        if (ram_) checkRamFile();
        started_ = true;
    } catch (const GdbError& e) {
        // The stub stopped the guest for this connection: it is let go before the error is
        // said (no destructor runs for a target that was never made), and the log ends with
        // what ended the start.
        letGoAfterFailedStart();
        connection_.note(e.what());
        throw;
    } catch (...) {
        letGoAfterFailedStart();
        throw;
    }
}

void LiveTarget::letGoAfterFailedStart() {
    try {
        detach();
    } catch (const GdbError&) {
        // The error that ended the start is the one to say.
    }
}

LiveTarget::~LiveTarget() {
    if (installed_) installed_->memory().setPageSource(nullptr);
    try {
        detach();
    } catch (const GdbError&) {
        // Whoever owns the session says it; here there is no one left to tell.
    }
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
        connection_.fail("the gdb stub refused the first request (qSupported)");
    std::istringstream in(features);
    bool noAckOffered = false;
    for (std::string item; std::getline(in, item, ';');) {
        if (item == "QStartNoAckMode+") noAckOffered = true;
        if (item.rfind("PacketSize=", 0) != 0 || item.size() > 11 + 16) continue;
        if (auto size = readHex(std::string_view(item).substr(11))) {
            // Each byte read comes back as two characters, in a packet of at most `size`. A
            // size out of all proportion is the stub's mistake: a tiny one would cost a round
            // trip per few bytes, a huge one a reply the stub cannot hold.
            uint64_t packet = std::clamp<uint64_t>(*size, kMinPacketSize, kMaxPacketSize);
            maxRead_ = static_cast<uint32_t>(packet / 2);
        }
    }
    if (noAckOffered) {
        // Half the bytes of a memory read's round trip are otherwise acknowledgements.
        if (connection_.request("QStartNoAckMode") == "OK") connection_.setNoAck(true);
    }
    probePhysicalMode();
    std::string why = connection_.request("?", true);
    if (why.empty() || why[0] == 'W' || why[0] == 'X')
        connection_.fail("the gdb stub has no running guest to debug");
    if (!GdbClient::isStopReply(why))
        connection_.fail("the gdb stub sent a malformed answer to \"?\": " + peerText(why));
}

void LiveTarget::readState() {
    dropPages();
    std::string text = registersText();
    GuestState s;
    std::string error;
    // At the start an answer that is not registers says what the stub is, and the guest is let
    // go; at a later stop the state can no longer be read, and the connection ends.
    if (!parseInfoRegisters(text, s, error)) {
        if (!started_) throw GdbError(error);
        failLink(error);
    }
    state_ = s;
    if (walk_) walk_->setMode(PagingMode::of(s));
    absent_ = {};
    tables_.read(s, [this](uint32_t linear, uint8_t* out, uint32_t size) {
        return fetch(linear, out, size);
    });
    if (installed_) install(*installed_);
}

void LiveTarget::readStateAfterRun() {
    // Asked to end meanwhile: the guest is let go next, and the stub's time is the clean-up's.
    if (!ending::requested()) readState();
}

void LiveTarget::install(zqm::Machine& m) {
    installed_ = &m;
    m.memory().setPageSource(this);
    tables_.install(m);
}

void LiveTarget::probePhysicalMode() {
    // A query: the stub's mode as it is, nothing changed. Any other answer than a mode (an
    // empty one: not known) leaves the tables unread and every page asked for.
    std::string mode = connection_.request("qqemu.PhyMemMode");
    if (mode != "0" && mode != "1") return;
    // Left on by an earlier client, linear reads would read physical memory.
    if (mode == "1" && connection_.request("Qqemu.PhyMemMode:0") != "OK")
        connection_.fail("the gdb stub cannot leave its physical-memory mode");
    physicalMode_ = true;
}

void LiveTarget::readPhysicalAll(std::vector<PhysicalPiece>& pieces) {
    // Asked to end, nothing more is read: the tables read as absent.
    if (!physicalMode_ || pieces.empty() || ending::requested()) return;
    // Groups one after another, each owned by its piece: a piece is read whole or not at all.
    std::vector<Piece> split;
    std::vector<size_t> owner;
    for (size_t i = 0; i < pieces.size(); ++i) {
        auto group = static_cast<uint32_t>(owner.size());
        addPieces(split, pieces[i].address, pieces[i].out, pieces[i].size, group);
        owner.resize(split.back().group + 1, i);
    }
    std::vector<char> whole(owner.size(), 1);
    if (connection_.request("Qqemu.PhyMemMode:1") != "OK")
        connection_.fail("the gdb stub refused its physical-memory mode");
    try {
        readPieces(split, whole, true);
    } catch (...) {
        // The mode is never left on while the connection stands.
        if (connection_.open()) connection_.request("Qqemu.PhyMemMode:0");
        throw;
    }
    if (connection_.request("Qqemu.PhyMemMode:0") != "OK")
        connection_.fail("the gdb stub cannot leave its physical-memory mode");
    for (PhysicalPiece& p : pieces) p.read = true;
    for (size_t g = 0; g < owner.size(); ++g)
        if (!whole[g]) pieces[owner[g]].read = false;
}

LiveTarget::Stop LiveTarget::step() {
    dropPages();
    Stop stop = stepGuest(connection_);
    readStateAfterRun();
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
    readStateAfterRun();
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
    readStateAfterRun();
    name(stop);
    points_.removeAll(connection_, true);
    return stop;
}

void LiveTarget::detach() {
    if (qmp_) {
        detachMonitor();
        return;
    }
    if (!connection_.open()) return;
    const Deadline deadline{ending::cleanupDeadline(), connection_.timeout()};
    std::string failure;
    try {
        deadline.bound(connection_);
        points_.removeAll(connection_);
    } catch (const GdbError& e) {
        failure = e.what();
    }
    // Detaching still after a refused point: the others are taken back, and the stub may take
    // the one left with the detach.
    if (connection_.open()) {
        try {
            letGo(deadline);
        } catch (const GdbError& e) {
            if (failure.empty()) failure = e.what();
        }
    }
    connection_.close();
    connection_.setTimeout(deadline.timeout);
    if (!failure.empty()) throw GdbError(failure);
}

void LiveTarget::Deadline::bound(GdbClient& connection) const {
    Milliseconds left = ending::timeLeft(at);
    if (left.count() == 0)
        throw GdbError("the clean-up's time ran out before the guest was let go");
    connection.setTimeout(std::min(timeout, left));
}

void LiveTarget::letGo(const Deadline& deadline) {
    deadline.bound(connection_);
    std::string reply = connection_.request("D");
    if (reply == "OK") return;
    // In its multiprocess mode the stub wants to be told which process: its current thread's
    // id names it ("QCp1.1"), and `D;1` lets it go.
    deadline.bound(connection_);
    std::string current = connection_.request("qC");
    if (current.rfind("QCp", 0) == 0) {
        std::string_view pid = std::string_view(current).substr(3);
        pid = pid.substr(0, pid.find('.'));
        if (!pid.empty() && pid.size() <= 8 && readHex(pid)) {
            deadline.bound(connection_);
            reply = connection_.request("D;" + std::string(pid));
            if (reply == "OK") return;
        }
    }
    throw GdbError("the gdb stub refused to detach (it answered " + peerText(reply) + ")");
}

}  // namespace zqhost
