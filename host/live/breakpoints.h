// Breakpoints and watchpoints on a live PC, kept by the gdb stub itself (`Z`/`z` packets): the
// stub writes no guest byte for them, and each is taken back before zqhost detaches so that the
// guest runs on as it was. Addresses are linear, as the stub's `m` reads are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/live/gdbclient.h"

namespace zqhost {

enum class PointKind { Execute, Write, Access };

struct LivePoint {
    PointKind kind = PointKind::Execute;
    uint32_t linear = 0;
    uint32_t length = 1;    // watchpoints: the bytes watched
    bool hardware = false;  // execution breakpoints: Z1 taken, rather than Z0
    bool oneShot = false;   // run-to and step-over: gone at the next stop
    // A name for lists and stop lines: "#1", or "run-to" and "step-over" for a one-shot one.
    std::string name;
};

// What one line of the list says: "#1 x 00101234 hw", "#2 w 00302000+4".
std::string pointText(const LivePoint& point);

// The breakpoints a connection holds. Each request is answered before the next goes out.
class LivePoints {
  public:
    // An execution breakpoint at `linear`: a hardware one (Z1) where the stub has them, a
    // software one (Z0) otherwise. Throws GdbError when the stub refuses both; an address
    // that already has one keeps it. The point is returned as a copy: the list may move.
    LivePoint addBreak(GdbClient& connection, uint32_t linear, bool oneShot = false,
                       const std::string& name = "");
    // A write or access watchpoint on [linear, linear + length) (Z2, Z4). Throws GdbError when
    // the stub has none of that kind or refuses the range.
    LivePoint addWatch(GdbClient& connection, PointKind kind, uint32_t linear, uint32_t length);
    // Takes the points at `linear` (of any kind) back; false when there was none.
    bool remove(GdbClient& connection, uint32_t linear);
    // Every point taken back, the one-shot ones only when `oneShotOnly`, all asked for at once
    // and answered within one time-out. A stub that refuses one does not keep the others: the
    // first failure is thrown after the rest were answered. Without a connection they are
    // forgotten.
    void removeAll(GdbClient& connection, bool oneShotOnly = false);

    // One point's breakpoint taken back and set again, the list unchanged (stepping off it).
    void lift(GdbClient& connection, const LivePoint& point) { take(connection, point); }
    void replant(GdbClient& connection, const LivePoint& point);

    const std::vector<LivePoint>& points() const { return points_; }
    // The execution breakpoint at `linear`, if any.
    const LivePoint* breakAt(uint32_t linear) const;
    // The watchpoint whose range holds `linear`, if any.
    const LivePoint* watchHolding(uint32_t linear) const;

  private:
    // The packet's type digit, address and kind (length) field: "1,101234,1".
    static std::string fields(const LivePoint& point);
    void take(GdbClient& connection, const LivePoint& point);
    // Throws GdbError unless `reply` is the stub's OK to taking `point` back.
    static void checkTaken(const LivePoint& point, const std::string& reply);

    std::vector<LivePoint> points_;
    unsigned next_ = 1;
    // Whether the stub answered Z1 with an empty reply (none): later ones go straight to Z0.
    bool noHardware_ = false;
};

}  // namespace zqhost
