/*
 * Sets and takes back breakpoints and watchpoints through the stub's `Z` and `z` packets and keeps
 * a list of those it holds. A new point joins the list only after the stub's OK; one being taken
 * back leaves the list before its `z` is sent. The same function builds the packet's fields both
 * ways, so a listed point must keep the kind, address, length and hardware flag it was set with.
 */
#include "host/live/breakpoints.h"

#include "host/common/hex.h"
#include "host/common/peertext.h"

namespace zqhost {
namespace {

std::string hex(uint32_t value) {
    return hexDigits(value, 1, HexCase::Lower);
}

char kindLetter(PointKind kind) {
    return kind == PointKind::Execute ? 'x' : kind == PointKind::Write ? 'w' : 'a';
}

// For watchpoints only: Execute would come out as "access".
const char* kindWord(PointKind kind) {
    return kind == PointKind::Write ? "write" : "access";
}

}  // namespace

std::string pointText(const LivePoint& point) {
    std::string text = point.name + " " + kindLetter(point.kind) + " " + hexDigits(point.linear, 8);
    if (point.kind != PointKind::Execute) return text + "+" + std::to_string(point.length);
    return text + (point.hardware ? " hw" : " sw");
}

// The length goes out in hex, though pointText shows it in decimal: a write watchpoint of 16 bytes
// at 0x302000 gives "2,302000,10".
std::string LivePoints::fields(const LivePoint& point) {
    char type = point.kind == PointKind::Write    ? '2'
                : point.kind == PointKind::Access ? '4'
                : point.hardware                  ? '1'
                                                  : '0';
    return std::string(1, type) + "," + hex(point.linear) + "," + hex(point.length);
}

LivePoint LivePoints::addBreak(GdbClient& connection, uint32_t linear, bool oneShot,
                               const std::string& name) {
    // The point already there is returned unchanged, so `oneShot` and `name` are ignored: a
    // one-shot request on a lasting breakpoint does not make it go at the next stop.
    if (const LivePoint* there = breakAt(linear)) return *there;
    LivePoint point;
    point.linear = linear;
    point.oneShot = oneShot;
    // x86 breakpoints are one byte long, as gdb gives them.
    point.length = 1;
    std::string reply;
    if (!noHardware_) {
        // Set before fields() is called, which picks the digit 1 or 0 by it.
        point.hardware = true;
        reply = connection.request("Z" + fields(point));
        // An empty reply: the stub has no such packet.
        if (reply.empty()) noHardware_ = true;
    }
    // Also reached in the call that has just found Z1 missing, so the same request goes on to Z0.
    // An error reply to Z1 does not lead here.
    if (noHardware_) {
        point.hardware = false;
        reply = connection.request("Z" + fields(point));
    }
    if (reply.empty()) throw GdbError("the gdb stub has no breakpoints (Z0 and Z1 unsupported)");
    if (reply != "OK")
        throw GdbError("the gdb stub refused a breakpoint at " + hexDigits(linear, 8) + ": " +
                       peerText(reply));
    // Counted only once accepted and unnamed, so a refused point uses up no number.
    point.name = name.empty() ? "#" + std::to_string(next_++) : name;
    points_.push_back(point);
    return points_.back();
}

LivePoint LivePoints::addWatch(GdbClient& connection, PointKind kind, uint32_t linear,
                               uint32_t length) {
    // Added in 64 bits: 0xFFFFFFFC + 4 is exactly 4 GiB and passes, + 5 is refused; in 32 bits
    // that sum would wrap to 1 and pass.
    if (length == 0 || uint64_t{linear} + length > 0x100000000ULL)
        throw GdbError("a watchpoint's range must lie within the 4 GiB linear space");
    LivePoint point;
    point.kind = kind;
    point.linear = linear;
    point.length = length;
    std::string reply = connection.request("Z" + fields(point));
    if (reply.empty())
        throw GdbError(std::string("the gdb stub has no ") + kindWord(kind) + " watchpoints");
    if (reply != "OK")
        throw GdbError(std::string("the gdb stub refused a ") + kindWord(kind) + " watchpoint on " +
                       hexDigits(linear, 8) + "+" + std::to_string(length) + ": " +
                       peerText(reply));
    point.name = "#" + std::to_string(next_++);
    points_.push_back(point);
    return points_.back();
}

void LivePoints::take(GdbClient& connection, const LivePoint& point) {
    checkTaken(point, connection.request("z" + fields(point)));
}

void LivePoints::checkTaken(const LivePoint& point, const std::string& reply) {
    if (reply != "OK")
        throw GdbError("the gdb stub did not take back the breakpoint " + pointText(point) + ": " +
                       peerText(reply));
}

// Sent with the type the point was first set with; there is no second try as a software one.
void LivePoints::replant(GdbClient& connection, const LivePoint& point) {
    std::string reply = connection.request("Z" + fields(point));
    if (reply != "OK")
        throw GdbError("the gdb stub did not set the breakpoint " + pointText(point) +
                       " again: " + peerText(reply));
}

bool LivePoints::remove(GdbClient& connection, uint32_t linear) {
    bool found = false;
    for (size_t i = 0; i < points_.size();) {
        if (points_[i].linear != linear) {
            ++i;
            continue;
        }
        // A copy, since the erase destroys the element that the request is still built from. The
        // next point then slides into place `i`, so the index stays.
        LivePoint point = points_[i];
        // Forgotten first: a stub that fails here has lost it anyway.
        points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(i));
        take(connection, point);
        found = true;
    }
    return found;
}

void LivePoints::removeAll(GdbClient& connection, bool oneShotOnly) {
    std::vector<LivePoint> kept, taken;
    for (const auto& point : points_)
        (oneShotOnly && !point.oneShot ? kept : taken).push_back(point);
    // Forgotten first: a stub that fails here has lost them anyway.
    points_ = std::move(kept);
    if (taken.empty() || !connection.open()) return;
    std::vector<std::string> requests;
    requests.reserve(taken.size());
    for (const auto& point : taken) requests.push_back("z" + fields(point));
    // Replies come in the order of the requests, so `replies[i]` belongs to `taken[i]`.
    std::vector<std::string> replies = connection.requestAll(requests);
    std::string firstError;
    for (size_t i = 0; i < taken.size(); ++i) {
        try {
            checkTaken(taken[i], replies[i]);
        } catch (const GdbError& e) {
            if (firstError.empty()) firstError = e.what();
        }
    }
    if (!firstError.empty()) throw GdbError(firstError);
}

// The pointer goes into the list, so adding or removing a point can invalidate it.
const LivePoint* LivePoints::breakAt(uint32_t linear) const {
    for (const auto& p : points_)
        if (p.kind == PointKind::Execute && p.linear == linear) return &p;
    return nullptr;
}

const LivePoint* LivePoints::watchHolding(uint32_t linear) const {
    for (const auto& p : points_)
        if (p.kind != PointKind::Execute && linear >= p.linear && linear - p.linear < p.length)
            return &p;
    return nullptr;
}

}  // namespace zqhost
