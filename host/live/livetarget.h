// A live PC as the debuggee: an x86 emulator's gdb stub (QEMU's `-gdb`). At every stop the
// guest's registers and descriptor tables are read (the monitor's `info registers` names the
// LDT and GDT, `m` packets read them) and copied into the machine's tables; guest memory is
// read on demand, a page at a time, into a cache that lives until the guest runs again (and
// keeps a bounded number of pages, the least recently used going first).
//
// Given the guest's RAM in a shared file (SharedRam), memory comes from there instead: the
// guest's page tables are walked over the file and a page of RAM is handed out where it lies in
// the mapping. The stub is still asked for the registers, run control and whatever is not RAM
// in the file (the legacy hole, device memory), so that every answer is the stub's.
//
// Nothing is ever written to the guest: no packet that changes memory or registers is sent.
// Run control and breakpoints are requests to the stub (`c`, `s`, the break byte, `Z`, `z`),
// which keeps its breakpoints itself; all are taken back before detaching.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/common/ending.h"
#include "host/debuggee/debuggee.h"
#include "host/live/breakpoints.h"
#include "host/live/gdbclient.h"
#include "host/live/gdblog.h"
#include "host/live/guesttables.h"
#include "host/live/inforegisters.h"
#include "host/live/pagecache.h"
#include "host/live/pagewalk.h"
#include "host/live/qmpclient.h"
#include "host/live/runcontrol.h"
#include "host/live/sharedram.h"
#include "machine/descriptor.h"
#include "machine/memory.h"

namespace zqm {
class Machine;
}

namespace zqhost {

// What a stub that does not answer the first packet most likely means, added to the error.
inline constexpr const char* kBusyStubHint =
    ": another debugger is most likely attached to the stub (QEMU serves one gdb client at a "
    "time); detach it (gdb: `detach` or quit) and start zqhost again";

// The debugger's side of a live debuggee: no modules, no extender kernel, the registers to
// come from the guest.
Target liveTargetFor(const std::string& address);

class LiveTarget : public zqm::PageSource {
  public:
    using Milliseconds = GdbClient::Milliseconds;
    // Memory reads in flight at once: enough to keep the stub busy while the replies travel.
    static constexpr size_t kReadsInFlight = 32;

    // Connects, stops the guest and reads its state. Throws GdbError with a one-line reason,
    // the guest let go again first.
    // `log`, when given, takes every packet from the first on (it must outlive the target).
    // `ram`, when given, is the guest's RAM, read in place of the stub's memory reads.
    static std::unique_ptr<LiveTarget> attach(const std::string& address,
                                              Milliseconds timeout = GdbClient::kDefaultTimeout,
                                              GdbLog* log = nullptr,
                                              std::unique_ptr<SharedRam> ram = nullptr);
    // Over a connection already open (a test's); does the same handshake.
    explicit LiveTarget(GdbClient connection, std::unique_ptr<SharedRam> ram = nullptr);

    // Beside gdb (livetarget_qmp.cpp): the guest reached through QEMU's QMP monitor, which
    // neither stops it nor runs it. Registers and the tables' places come from the monitor's
    // `info registers`, memory from the RAM file or else the monitor's `xp`. Reads the state
    // as it is now (the guest may be running). Throws GdbError.
    static std::unique_ptr<LiveTarget> attachQmp(const std::string& address,
                                                 Milliseconds timeout = GdbClient::kDefaultTimeout,
                                                 GdbLog* log = nullptr,
                                                 std::unique_ptr<SharedRam> ram = nullptr);
    explicit LiveTarget(QmpClient monitor, std::unique_ptr<SharedRam> ram = nullptr);
    // Whether the guest is followed through QMP (gdb runs it) rather than run through the stub.
    bool followsGdb() const { return qmp_ != nullptr; }
    QmpClient* monitor() { return qmp_.get(); }
    // What `query-status` says of the guest.
    enum class GuestStatus { Running, Debug, Paused, Other };
    GuestStatus status() const { return status_; }
    const std::string& statusText() const { return statusText_; }
    // Asks query-status and, when the guest stands, reads the new stop; false (the read
    // dropped, the last stop's state kept) when a RESUME came first or the guest runs.
    bool readFollowedStop();
    // QMP `stop` or `cont` on request (gdb is not told). `cont` is sent at the end only when
    // the guest stands by zqhost's own `stop`.
    void pauseGuest();
    void continueGuest();
    bool ownStop() const { return ownStop_; }
    void guestResumed() { ownStop_ = false; }
    // The peer's name in messages: "the gdb stub" or "the QMP monitor".
    const char* peerName() const { return qmp_ ? "the QMP monitor" : "the gdb stub"; }
    // Detaches (see detach()) if that was not done; a failure is not said.
    ~LiveTarget() override;

    const GuestState& state() const { return state_; }
    // The tables as read at the last stop (entry 0 included).
    const std::vector<zqm::Descriptor>& ldt() const { return tables_.ldt(); }
    const std::vector<zqm::Descriptor>& gdt() const { return tables_.gdt(); }

    // Copies the tables into the machine's, leaving the entries the machine's own users hold
    // (the debugger's selectors, DPMI allocations) in place, and makes guest memory the
    // machine's page source.
    void install(zqm::Machine& machine);
    // The entries the machine's own users hold beside the guest's (see GuestTables).
    std::vector<GuestTables::Own> machineEntries(zqm::Machine& machine) const {
        return tables_.machineEntries(machine);
    }

    // Guest memory at a linear address, through the guest's paging, uncached; false when any
    // of it cannot be read.
    bool readLinear(uint32_t linear, void* out, uint32_t size);

    // zqm::PageSource: a page from the cache, or read now (with `following` pages after it,
    // in as few packets as the stub allows). Never throws: a lost connection is remembered
    // (see takeError) and the page reads as absent.
    // With the RAM file, a present page of RAM is the mapping's own bytes, and only other
    // pages go to the cache. Once zqhost is asked to end, nothing more is read: what reads
    // memory (a search, a dump) runs out at once. Through the stub, a page the guest's tables
    // say is not present is answered without a look in the cache (see absentPages).
    const uint8_t* page(uint32_t pageNumber, uint32_t following) override {
        if (ending::requested()) return nullptr;
        if (ram_) return ramPage(pageNumber);
        if (walkingThroughStub() && absentPages(pageNumber, 1) != 0) return nullptr;
        return pages_.page(pageNumber, following);
    }
    // zqm::PageSource: the pages from `pageNumber` on, at most `count`, that page() would
    // answer as absent without a read: those the guest's tables say are not present, as
    // absentPages finds them, or as the walk over the RAM file finds them while it has met no
    // table outside the file (every page once zqhost is asked to end).
    uint32_t absent(uint32_t pageNumber, uint32_t count) override {
        if (ending::requested()) return count;
        if (ram_) return absentInRam(pageNumber, count);
        return absentPages(pageNumber, count);
    }
    // How many pages from `pageNumber` on, at most `most`, the guest's tables say are not
    // present, as the stub reads them (0 where it reads through no tables of the guest's).
    // The run the walk found last is kept until the tables are forgotten: a directory entry
    // that is not present passes its 4 MiB (2 MiB under PAE) in one look, and every page in
    // the run is answered by a compare. Never throws: a table the connection fails under
    // counts as present, and the failure is the page cache's (takeError).
    uint32_t absentPages(uint32_t pageNumber, uint32_t most);
    // Everything read of guest memory forgotten: the cache, and the page tables walked.
    // The RAM file's size is looked at again: the guest may have run while it was cut.
    void dropPages() {
        pages_.drop();
        if (walk_) walk_->forget();
        absent_ = {};
        tableOutsideRam_ = false;
        if (ram_) ram_->refresh();
    }
    // The guest's RAM file, null when memory comes through the stub alone.
    const SharedRam* sharedRam() const { return ram_.get(); }
    // The most pages the cache keeps (LivePageCache::kCapacityPages unless set).
    void setPageCapacity(size_t pages) { pages_.setCapacity(pages); }
    // The pages the cache keeps now, readable or not.
    size_t cachedPages() const { return pages_.cachedPages(); }

    // Run control. Each reads the new state once the guest has stopped again.
    using StopKind = LiveStopKind;
    using Stop = LiveStop;
    Stop step();
    // Lets the guest run until it stops by itself or `interrupt` (called about every `every`
    // while it runs) says to stop it; then breaks it.
    Stop run(const std::function<bool()>& interrupt, Milliseconds every = Milliseconds(50));
    // Runs as run() does, with a one-shot breakpoint at `linear` (run-to, step-over): gone
    // again once the guest has stopped, wherever that was.
    Stop runTo(uint32_t linear, const std::function<bool()>& interrupt,
               Milliseconds every = Milliseconds(50), const std::string& label = "run-to");
    // Where the guest stands: CS's base plus EIP.
    uint32_t pcLinear() const { return state_.cs.base + state_.registers.eip; }

    // The breakpoints and watchpoints (see breakpoints.h). Each throws GdbError when the stub
    // refuses.
    const std::vector<LivePoint>& points() const { return points_.points(); }
    LivePoint addBreak(uint32_t linear) { return points_.addBreak(connection_, linear); }
    LivePoint addWatch(PointKind kind, uint32_t linear, uint32_t length) {
        return points_.addWatch(connection_, kind, linear, length);
    }
    bool removePoint(uint32_t linear) { return points_.remove(connection_, linear); }
    void clearPoints() { points_.removeAll(connection_); }

    // A failure met where nothing could be thrown (a page read), once; empty when none.
    std::string takeError() { return pages_.takeError(); }
    bool connected() const { return qmp_ ? qmp_->open() : connection_.open(); }
    // Ends the connection, the guest left running as it was before: every breakpoint and
    // watchpoint taken back first, then the stub told to let the guest go (`D`, or `D;PID`
    // where the stub is in its multiprocess mode, as QEMU stays once a gdb asked for it). All
    // of it within the clean-up's one deadline (ending.h). The connection is
    // closed however it goes; throws GdbError saying why when the guest may not have been let
    // go (a point the stub did not take back, a detach refused, the stub silent). Nothing to
    // do without a connection.
    void detach();

    // The largest `m` read sent: half the stub's PacketSize (each byte comes back as two
    // digits), the size taken between 1 KiB and 128 KiB; 2 KiB when it names none.
    uint32_t maxRead() const { return maxRead_; }
    // Whether the stub reads guest physical memory on request (QEMU's Qqemu.PhyMemMode), so
    // that the guest's page tables show which pages to pass over without asking for them.
    bool walksPageTables() const { return physicalMode_; }
    // The guest's page tables as the stop's mode has them, walked over the RAM file or the
    // stub's physical mode (its tables read together where a walk asks for them ahead:
    // PageWalk::loadTables); null when neither can read physical memory.
    PageWalk* pageWalk() { return walk_ ? &*walk_ : nullptr; }
    // Whether acknowledgements were turned off (the stub offered QStartNoAckMode).
    bool acknowledging() const { return !connection_.noAck(); }

  private:
    void handshake();
    // The guest let go when the start failed, a failure of that said by the start's own error.
    void letGoAfterFailedStart();
    void readState();
    // readState() unless zqhost was asked to end.
    void readStateAfterRun();
    // The clean-up's one deadline, and the connection's own time-out.
    struct Deadline {
        ending::Clock::time_point at;
        Milliseconds timeout;
        // The next wait's time-out: what is left of the deadline at most. Throws GdbError
        // once it has passed.
        void bound(GdbClient& connection) const;
    };
    // The detach itself; throws GdbError when the stub refuses it.
    void letGo(const Deadline& deadline);
    // One `m` read: within one page (of the address space read) and at most maxRead_ bytes,
    // so that a read that fails loses no more than its page. `group` is what it is part of.
    struct Piece {
        uint64_t address;
        uint32_t size;
        uint8_t* out;
        uint32_t group;
    };
    // The pieces' reads with up to kReadsInFlight of them in flight, the next sent as each
    // reply comes; `whole[group]` cleared for a group with a piece that failed. A group's
    // first piece goes alone: the rest follow only once it came back whole, so that a page that
    // cannot be read costs one request; with `present` (the guest's tables said the pages are
    // there) every piece goes at once. Throws GdbError when the stub fails.
    void readPieces(const std::vector<Piece>& pieces, std::vector<char>& whole, bool present);
    // The pieces of [address, address + size) into `out`, split at pages and maxRead_, each
    // page's in group `group` plus its index from the first.
    void addPieces(std::vector<Piece>& pieces, uint64_t address, uint8_t* out, uint32_t size,
                   uint32_t group) const;
    // The page cache's fetch: the pages the guest's tables say are present, read whole.
    void fetchPages(uint32_t firstPage, uint32_t count, LivePageCache::Pages& pages);
    // Guest memory through the stub; false when any of it cannot be read. Throws GdbError
    // when the stub fails.
    bool fetchThroughStub(uint32_t linear, uint8_t* out, uint32_t size);
    bool fetch(uint32_t linear, uint8_t* out, uint32_t size);
    // Whether the walk is over the stub's physical mode and the guest pages: then pages it
    // says are absent are not asked for.
    bool walkingThroughStub() const { return !ram_ && walk_ && walk_->mode().paging; }
    // Guest physical memory through the stub's physical mode, turned off again however the
    // reads end.
    bool readPhysical(uint64_t physical, void* out, uint32_t size);
    // Many pieces of physical memory in the physical mode, up to kReadsInFlight in flight.
    void readPhysicalAll(std::vector<PhysicalPiece>& pieces);
    // Whether the stub has a physical mode: its query answers.
    void probePhysicalMode();
    // Throws GdbError when the RAM file does not hold the stub's guest's RAM.
    void checkRamFile();
    // Where a page of linear memory is with the RAM file: its bytes in the mapping (`bytes`),
    // not present in the guest's tables (neither), or to be read through the stub.
    struct RamPlace {
        const uint8_t* bytes = nullptr;
        bool throughStub = false;
    };
    RamPlace ramPlace(uint32_t pageNumber);
    // absent() with the RAM file: the pages from `pageNumber` on, at most `count`, that the
    // walk over the file finds not present; none once it met a table the file does not hold.
    uint32_t absentInRam(uint32_t pageNumber, uint32_t count);
    const uint8_t* ramPage(uint32_t pageNumber);
    // fetch() with the RAM file: RAM from the mapping, other memory through the stub.
    bool readFromRam(uint32_t linear, uint8_t* out, uint32_t size);
    // The guest let run from a stop, stepped off a breakpoint where it stands first.
    Stop resume(const std::function<bool()>& interrupt, Milliseconds every);
    // Which breakpoint or watchpoint a stop is at, in its `point`.
    void name(Stop& stop) const;

    GdbClient connection_;
    GuestState state_;
    GuestTables tables_;
    LivePageCache pages_;
    LivePoints points_;
    uint32_t maxRead_ = 0x800;
    bool physicalMode_ = false;
    zqm::Machine* installed_ = nullptr;
    std::unique_ptr<SharedRam> ram_;
    // Beside gdb: the monitor, the guest's status, and whether it stands by zqhost's `stop`.
    std::unique_ptr<QmpClient> qmp_;
    GuestStatus status_ = GuestStatus::Other;
    std::string statusText_;
    bool ownStop_ = false;
    void readStatus();
    // `info registers` from the stub's monitor or QMP's.
    std::string registersText();
    [[noreturn]] void failLink(const std::string& what);
    void note(const std::string& text);
    // Guest memory through QMP's `xp` (physical), and linear through the walk over it.
    bool monitorReadPhysical(uint64_t physical, uint8_t* out, uint32_t size);
    // The same through `pmemsave` into a private file, removed at once (QEMU on this machine);
    // nullopt when pmemsave cannot be used here (then `xp` is).
    std::optional<bool> savedReadPhysical(uint64_t physical, uint8_t* out, uint32_t size);
    struct SaveFolder;
    std::shared_ptr<SaveFolder> saveFolder_;  // null once pmemsave is found unusable
    bool saveTried_ = false;
    bool monitorReadLinear(uint32_t linear, uint8_t* out, uint32_t size);
    void detachMonitor();
    // Over ram_, or else over the stub's physical mode where it has one; in the mode of the
    // last stop.
    std::optional<PageWalk> walk_;
    // The last run of pages the walk found not present, [from, to) in page numbers, and the
    // last page it found present (a reader asks for the same page many times over); nothing
    // until the walk finds them, and again whenever the tables are forgotten.
    struct AbsentRun {
        uint64_t from = 0, to = 0;
        uint64_t present = 0x100000;  // no page
    } absent_;
    bool started_ = false;          // the start's handshake, first stop and checks are done
    bool tableOutsideRam_ = false;  // the walk met a table that is not in the file, this stop
};

}  // namespace zqhost
