// The live PC as the debuggee: a repaint of the zoomed dump and a search across the 16 MiB
// segment of the test guest in qemu-system-i386, its memory read through the gdb stub, against
// the same work on the same bytes held in the machine's own memory, and memmem over them.
// "Cold" runs drop the page cache first, as every stop of the guest does. The page cache keeps
// at most LivePageCache::kCapacityPages pages; the "Unbounded" runs, the anchor, keep every
// page, and "SmallCache" ones only 2 MiB, so that the 16 MiB search pushes pages out all along.
// "ThroughRamFile" runs read a second guest of the same image whose RAM is in a file QEMU shares
// (zqhost --gdb-ram); their anchor is the committed-memory run of the same search.
// The anchor for the wire is a raw client of its own (a socket, `m` reads kept in flight, a
// plain hex loop) reading the same 16 MiB; the flat 4 GiB search, mostly pages the guest does
// not map, has the raw client over the pages that are present as its anchor.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump/search.h"
#include "dump/uidmp.h"
#include "host/live/livetarget.h"
#include "host/live/pagecache.h"
#include "host/live/sharedram.h"
#include "host/script/pages.h"
#include "host/world/world.h"
#include "machine/machine.h"
#include "target/descriptor.h"
#include "tests/support/qemu_guest.h"
#include "tests/support/qemu_kernel.h"
#include "ui/console.h"
#include "ui/input.h"
#include "ui/uiwin.h"

namespace {

constexpr uint16_t kRemapped = 0x000F;  // data at linear 0x800000, 16 KiB
constexpr uint16_t kBig = 0x003F;       // 16 MiB data at linear 0xC00000
constexpr uint32_t kBigBase = 0x00C00000, kBigSize = 0x01000000;
constexpr uint32_t kRemappedBase = 0x00800000, kRemappedSize = 0x4000;
constexpr uint16_t kFlat = 0x0033;  // GDT 0x30: data, DPL 3, all of the 4 GiB
// The guest maps its first 32 MiB (see tests/pc/guest.asm).
constexpr uint32_t kMappedSize = 0x02000000;

struct Live {
    explicit Live(zqtest::GuestRam ram = zqtest::GuestRam::kPrivate) : pc(ZQ_PC_GUEST, ram) {}
    zqtest::QemuGuest pc;
    std::unique_ptr<zqhost::LiveTarget> target;
    std::vector<uint8_t> remapped, big;
};

Live* live() {
    static std::unique_ptr<Live> instance = [] {
        auto l = std::make_unique<Live>();
        if (!l->pc.ready()) return std::unique_ptr<Live>();
        l->target = zqhost::LiveTarget::attach(l->pc.address());
        l->remapped.resize(kRemappedSize);
        l->big.resize(kBigSize);
        l->target->readLinear(kRemappedBase, l->remapped.data(), kRemappedSize);
        l->target->readLinear(kBigBase, l->big.data(), kBigSize);
        return l;
    }();
    return instance.get();
}

// The guest with its RAM in a file, read through it.
Live* liveRam() {
    static std::unique_ptr<Live> instance = [] {
        auto l = std::make_unique<Live>(zqtest::GuestRam::kInFile);
        if (!l->pc.ready()) return std::unique_ptr<Live>();
        l->target = zqhost::LiveTarget::attach(l->pc.address(), zqhost::GdbClient::kDefaultTimeout,
                                               nullptr, zqhost::SharedRam::open(l->pc.ramFile()));
        return l;
    }();
    return instance.get();
}

// The debugger's world as zqhost sets it up, then the guest's tables and memory.
zqm::Machine& placeGuest(zqhost::LiveTarget& target) {
    auto& m = zqm::machine();
    m.reset();
    m.memory().setPageSource(nullptr);
    zqhost::DebuggerWorld::Plan plan;
    plan.build16 = zquser::kBuild16;
    plan.process = 0x5C;
    zqhost::DebuggerWorld world(plan);
    zquser::targetProcess = 0x5C;
    target.install(m);
    return m;
}

// The guest placed with its memory through the stub, or its bytes copied into committed
// memory; or the RAM file's guest.
void setUpMachine(bool throughStub, Live* l = live()) {
    zqm::Machine& m = placeGuest(*l->target);
    if (!throughStub) {
        m.memory().setPageSource(nullptr);
        m.memory().commit(kRemappedBase, kRemappedSize);
        m.memory().write(kRemappedBase, l->remapped.data(), kRemappedSize);
        m.memory().commit(kBigBase, kBigSize);
        m.memory().write(kBigBase, l->big.data(), kBigSize);
    }
}

class Parent : public zquser::UiWindow {
  public:
    Parent() : UiWindow({1, 1, 80, 20}, " Parent ") {}
};

constexpr size_t kBounded = zqhost::LivePageCache::kCapacityPages;
constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();
constexpr size_t kSmallCache = 512;  // 2 MiB, the least the cache takes

void repaint(benchmark::State& state, bool throughStub, bool cold, size_t pages = kBounded,
             Live* l = live()) {
    if (!l) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(throughStub, l);
    l->target->setPageCapacity(pages);
    Parent parent;
    zquser::UiDumpWindow window(&parent, kRemapped, 0);
    window.setFrameStyle(1);
    window.draw(window.flags, 0x1E, 0x1F);
    window.setZoomed(true);
    for (auto _ : state) {
        if (cold) l->target->dropPages();
        window.refresh(0);
    }
    state.SetBytesProcessed(state.iterations() * window.client.height() * window.bytesPerLine);
    l->target->setPageCapacity(kBounded);
}

void BM_DumpRepaintThroughStubCold(benchmark::State& state) {
    repaint(state, true, true);
}
void BM_DumpRepaintThroughStubCached(benchmark::State& state) {
    repaint(state, true, false);
}
void BM_DumpRepaintThroughStubCachedUnbounded(benchmark::State& state) {
    repaint(state, true, false, kUnbounded);
}
void BM_DumpRepaintThroughStubCachedSmallCache(benchmark::State& state) {
    repaint(state, true, false, kSmallCache);
}
void BM_DumpRepaintCommittedMemory(benchmark::State& state) {
    repaint(state, false, false);
}
// Through the guest's RAM file, cold as after a stop.
void BM_DumpRepaintThroughRamFileCold(benchmark::State& state) {
    repaint(state, true, true, kBounded, liveRam());
}
BENCHMARK(BM_DumpRepaintThroughStubCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintThroughStubCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintThroughStubCachedUnbounded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintThroughStubCachedSmallCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintCommittedMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpRepaintThroughRamFileCold)->Unit(benchmark::kMicrosecond);

void search(benchmark::State& state, bool throughStub, size_t pages = kBounded) {
    if (!live()) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(throughStub);
    live()->target->setPageCapacity(pages);
    Parent parent;
    zquser::UiDumpWindow window(&parent, kBig, 0);
    for (auto _ : state) {
        live()->target->dropPages();
        auto found = window.search("'ZQMARKER'", 0);
        if (!found || *found != 0xFFF000) state.SkipWithError("the marker was not found");
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBigSize});
    live()->target->setPageCapacity(kBounded);
}

void BM_Search16MiBThroughStubCold(benchmark::State& state) {
    search(state, true);
}
void BM_Search16MiBThroughStubColdUnbounded(benchmark::State& state) {
    search(state, true, kUnbounded);
}
void BM_Search16MiBThroughStubColdSmallCache(benchmark::State& state) {
    search(state, true, kSmallCache);
}
void BM_Search16MiBCommittedMemory(benchmark::State& state) {
    search(state, false);
}
// Three runs each, the median beside the mean: the wire's times vary with the host's load.
BENCHMARK(BM_Search16MiBThroughStubCold)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Search16MiBThroughStubColdUnbounded)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Search16MiBThroughStubColdSmallCache)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Search16MiBCommittedMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same search with the guest's RAM read from the file QEMU shares, cold as after a stop:
// the page tables walked again. Beside it, in the same run, BM_Search16MiBCommittedMemory.
void BM_Search16MiBThroughRamFileCold(benchmark::State& state) {
    Live* l = liveRam();
    if (!l) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(true, l);
    Parent parent;
    zquser::UiDumpWindow window(&parent, kBig, 0);
    for (auto _ : state) {
        l->target->dropPages();
        auto found = window.search("'ZQMARKER'", 0);
        if (!found || *found != 0xFFF000) state.SkipWithError("the marker was not found");
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBigSize});
}
BENCHMARK(BM_Search16MiBThroughRamFileCold)->Unit(benchmark::kMillisecond);

// Reading the whole segment in 64 KiB blocks, as a block-reading search will.
void BM_Read16MiBInBlocksThroughStubCold(benchmark::State& state) {
    if (!live()) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(true);
    std::vector<uint8_t> block(0x10000);
    for (auto _ : state) {
        live()->target->dropPages();
        for (uint32_t at = 0; at < kBigSize; at += 0x10000)
            benchmark::DoNotOptimize(
                zqm::machine().memory().read(kBigBase + at, block.data(), 0x10000));
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBigSize});
}
BENCHMARK(BM_Read16MiBInBlocksThroughStubCold)->Unit(benchmark::kMillisecond)->Iterations(2);

// A gdb client with nothing but what reading memory takes: a socket, `m` reads of `maxRead`
// bytes with up to kWindow in flight, and the hex decoded with a plain loop.
class RawClient {
  public:
    static constexpr size_t kWindow = 32;
    static constexpr uint32_t kMaxRead = 0x800;  // QEMU's PacketSize=1000

    explicit RawClient(const std::string& address) {
        auto colon = address.rfind(':');
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
        inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        std::string features = request("qSupported");
        if (features.find("QStartNoAckMode+") != std::string::npos &&
            request("QStartNoAckMode") == "OK")
            ack_ = false;
    }
    // Closed without a detach: the stub keeps the guest stopped where it is for the next
    // client.
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }

    // [linear, linear + size) in reads of kMaxRead; false when one fails.
    bool read(uint32_t linear, uint8_t* out, uint32_t size) {
        std::deque<uint32_t> flight;
        uint32_t next = 0;
        bool all = true;
        while (next < size || !flight.empty()) {
            while (next < size && flight.size() < kWindow) {
                char text[32];
                std::snprintf(text, sizeof text, "m%x,%x", linear + next,
                              std::min(kMaxRead, size - next));
                post(text);
                flight.push_back(next);
                next += std::min(kMaxRead, size - next);
            }
            uint32_t at = flight.front();
            flight.pop_front();
            all = replyInto(out + at, std::min(kMaxRead, size - at)) && all;
        }
        return all;
    }

    // A monitor command through the stub (qRcmd): the bytes of its output, which comes as
    // console packets up to the final OK; 0 when it fails.
    size_t monitor(const std::string& command) {
        static const char* digits = "0123456789abcdef";
        std::string payload = "qRcmd,";
        for (char ch : command) {
            auto c = static_cast<unsigned char>(ch);
            payload += digits[c >> 4];
            payload += digits[c & 15];
        }
        post(payload);
        size_t output = 0;
        for (;;) {
            auto reply = nextPacket();
            if (!reply || reply->empty() || (*reply)[0] == 'E') return 0;
            if (*reply == "OK") return output;
            if ((*reply)[0] == 'O') output += (reply->size() - 1) / 2;
        }
    }

  private:
    static int digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    void post(const std::string& payload) {
        unsigned sum = 0;
        for (char c : payload) sum += static_cast<unsigned char>(c);
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
        std::string packet = "$" + payload + tail;
        (void)!::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
    }
    bool more() {
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        in_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    // The next packet's data, between `$` and `#`, acknowledged, stop replies passed over;
    // nullopt when the connection ends. Valid until the next call.
    std::optional<std::string_view> nextPacket() {
        for (;;) {
            size_t start = in_.find('$', at_);
            size_t hash = start == std::string::npos ? start : in_.find('#', start);
            if (hash == std::string::npos || in_.size() < hash + 3) {
                in_.erase(0, at_);
                at_ = 0;
                if (!more()) return std::nullopt;
                continue;
            }
            std::string_view data(in_.data() + start + 1, hash - start - 1);
            at_ = hash + 3;
            if (ack_) (void)!::send(fd_, "+", 1, MSG_NOSIGNAL);
            if (!data.empty() && (data[0] == 'T' || data[0] == 'S')) continue;
            return data;
        }
    }
    std::string request(const std::string& payload) {
        post(payload);
        auto reply = nextPacket();
        return reply ? std::string(*reply) : std::string();
    }
    bool replyInto(uint8_t* out, uint32_t size) {
        auto data = nextPacket();
        if (!data || data->size() != size_t{size} * 2) return false;
        for (uint32_t i = 0; i < size; ++i)
            out[i] = static_cast<uint8_t>(digit((*data)[2 * i]) << 4 | digit((*data)[2 * i + 1]));
        return true;
    }

    int fd_ = -1;
    bool ack_ = true;
    std::string in_;
    size_t at_ = 0;
};

// zqhost lets go of the stub (QEMU serves one client at a time) for the raw client, and takes
// it again afterwards; the guest stays stopped all along (no detach).
template <class Work>
void withRawClient(benchmark::State& state, std::unique_ptr<zqhost::LiveTarget>& target,
                   const std::string& address, Work work) {
    target.reset();
    {
        RawClient raw(address);
        if (!raw.connected())
            state.SkipWithError("the raw client cannot connect");
        else
            work(raw);
    }
    target = zqhost::LiveTarget::attach(address);
}
template <class Work>
void withRawClient(benchmark::State& state, Work work) {
    withRawClient(state, live()->target, live()->pc.address(), work);
}

void BM_Read16MiBRawClient(benchmark::State& state) {
    if (!live()) return state.SkipWithError(zqtest::QemuGuest::why());
    std::vector<uint8_t> bytes(kBigSize);
    withRawClient(state, [&](RawClient& raw) {
        for (auto _ : state) {
            if (!raw.read(kBigBase, bytes.data(), kBigSize))
                state.SkipWithError("the raw client's read failed");
            const void* hit = memmem(bytes.data(), bytes.size(), "ZQMARKER", 8);
            benchmark::DoNotOptimize(hit);
        }
        if (bytes != live()->big) state.SkipWithError("the raw client read other bytes");
    });
    state.SetBytesProcessed(state.iterations() * int64_t{kBigSize});
}
BENCHMARK(BM_Read16MiBRawClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The whole flat 4 GiB for a pattern the guest does not hold: every page the guest maps is
// read, and the rest (all but about 36 MiB) passed.
void BM_SearchFlat4GiBThroughStubCold(benchmark::State& state) {
    if (!live()) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(true);
    // The message at the end of a failed search waits for a key: Esc closes it.
    zqm::machine().setInputRequest([] { zqm::machine().keyboard().press(zquser::KEY_ESC); });
    Parent parent;
    zquser::UiDumpWindow window(&parent, kFlat, 0);
    for (auto _ : state) {
        live()->target->dropPages();
        auto found = window.search("'ZQ-NOT-IN-THE-GUEST'", 0);
        if (found) state.SkipWithError("found a pattern the guest does not hold");
    }
    zqm::machine().setInputRequest(nullptr);
    state.counters["tables"] = live()->target->walksPageTables();
    state.SetBytesProcessed(state.iterations() * int64_t{0x100000000LL});
}
BENCHMARK(BM_SearchFlat4GiBThroughStubCold)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same through the RAM file's guest: the pages present are the file's bytes, and the walk
// over the file passes the rest.
void BM_SearchFlat4GiBThroughRamFileCold(benchmark::State& state) {
    Live* l = liveRam();
    if (!l) return state.SkipWithError(zqtest::QemuGuest::why());
    setUpMachine(true, l);
    zqm::machine().setInputRequest([] { zqm::machine().keyboard().press(zquser::KEY_ESC); });
    Parent parent;
    zquser::UiDumpWindow window(&parent, kFlat, 0);
    for (auto _ : state) {
        l->target->dropPages();
        auto found = window.search("'ZQ-NOT-IN-THE-GUEST'", 0);
        if (found) state.SkipWithError("found a pattern the guest does not hold");
    }
    zqm::machine().setInputRequest(nullptr);
    state.SetBytesProcessed(state.iterations() * int64_t{0x100000000LL});
}
BENCHMARK(BM_SearchFlat4GiBThroughRamFileCold)->Unit(benchmark::kMillisecond);

// The runs of pages the guest's tables map, [from, to) in bytes, as zqhost's walk finds them.
std::vector<std::pair<uint64_t, uint64_t>> presentRuns(zqhost::LiveTarget& target) {
    constexpr uint32_t kPages = 0x100000;
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (uint32_t page = 0; page < kPages;) {
        if (uint32_t absent = target.absentPages(page, kPages - page)) {
            page += absent;
            continue;
        }
        uint64_t at = uint64_t{page} * 0x1000;
        if (runs.empty() || runs.back().second != at) runs.push_back({at, at});
        runs.back().second = at + 0x1000;
        ++page;
    }
    return runs;
}

// Its anchor: the raw client over the pages the guest maps (its first 32 MiB but for one page,
// the 4 MiB page above them and two more), and memmem over them.
void BM_ReadFlatMappedPagesRawClient(benchmark::State& state) {
    if (!live()) return state.SkipWithError(zqtest::QemuGuest::why());
    auto runs = presentRuns(*live()->target);
    uint64_t present = 0;
    for (auto [from, to] : runs) present += to - from;
    if (present < kMappedSize) return state.SkipWithError("the walk found too few pages");
    std::vector<uint8_t> bytes(present);
    withRawClient(state, [&](RawClient& raw) {
        for (auto _ : state) {
            uint8_t* out = bytes.data();
            for (auto [from, to] : runs) {
                auto size = static_cast<uint32_t>(to - from);
                if (!raw.read(static_cast<uint32_t>(from), out, size))
                    state.SkipWithError("the raw client's read failed");
                out += size;
            }
            const void* hit = memmem(bytes.data(), bytes.size(), "ZQ-NOT-IN-THE-GUEST", 19);
            benchmark::DoNotOptimize(hit);
        }
    });
    state.counters["MiB"] = static_cast<double>(present) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(present));
}
BENCHMARK(BM_ReadFlatMappedPagesRawClient)->Unit(benchmark::kMillisecond)->Iterations(1);

// A real system (Debian's i386 kernel, as tests/os boots it) stopped in one of its user programs:
// 150 MiB from the program's image on through the flat user data selector, most of it pages
// the process does not map.
constexpr uint16_t kUserData = 0x007B;
constexpr uint32_t kProgramStart = 0x08048000, kProgramRange = 150u << 20;

struct Os {
    std::unique_ptr<zqtest::QemuKernel> qemu;
    std::unique_ptr<zqhost::LiveTarget> target;
    // The range's pages the process maps, as runs [from, to).
    std::vector<std::pair<uint32_t, uint32_t>> present;
    uint32_t presentBytes = 0;
};

const char* osWhy = "";

// The guest booted and stopped in its program, its RAM in a file read through it with `ram`.
std::unique_ptr<Os> bootOs(zqtest::GuestRam ram) {
    if (!zqtest::QemuGuest::available()) {
        osWhy = zqtest::QemuGuest::why();
        return nullptr;
    }
    if (::access(ZQ_OS_KERNEL, R_OK) != 0) {
        osWhy = "no Debian i386 kernel at " ZQ_OS_KERNEL " (tools/bootstrap.sh fetches it)";
        return nullptr;
    }
    auto o = std::make_unique<Os>();
    o->qemu = std::make_unique<zqtest::QemuKernel>(ZQ_OS_KERNEL, ZQ_OS_INITRAMFS,
                                                   "console=ttyS0 quiet pti=on panic=-1",
                                                   "zqldt ready", std::chrono::seconds(90), ram);
    if (!o->qemu->ready() ||
        // In the process with the small LDT (the other's is all 8192 entries, limit FFFF), so
        // that every boot stops in the same map.
        !o->qemu->stopWhere(
            [](const zqtest::KernelStop& s) {
                return s.cpl == 3 && (s.ldtSelector & 0xFFFC) != 0 && s.ldtLimit < 0xFFFF;
            },
            {})) {
        osWhy = "the Debian guest did not come up or never stopped in its program";
        return nullptr;
    }
    o->target = zqhost::LiveTarget::attach(
        o->qemu->address(), zqhost::GdbClient::kDefaultTimeout, nullptr,
        ram == zqtest::GuestRam::kInFile ? zqhost::SharedRam::open(o->qemu->ramFile()) : nullptr);
    for (uint32_t at = kProgramStart; at < kProgramStart + kProgramRange; at += 0x1000) {
        if (!o->target->page(at / 0x1000, 0)) continue;
        if (o->present.empty() || o->present.back().second != at) o->present.push_back({at, at});
        o->present.back().second = at + 0x1000;
        o->presentBytes += 0x1000;
    }
    return o;
}

Os* os() {
    static std::unique_ptr<Os> instance = bootOs(zqtest::GuestRam::kPrivate);
    return instance.get();
}

Os* osRam() {
    static std::unique_ptr<Os> instance = bootOs(zqtest::GuestRam::kInFile);
    return instance.get();
}

class GoOn final : public zquser::SearchProgress {
  public:
    bool goOn() override { return true; }
};

void BM_SearchOs150MiBThroughStubCold(benchmark::State& state) {
    Os* o = os();
    if (!o) return state.SkipWithError(osWhy);
    zqm::Machine& m = placeGuest(*o->target);
    Parent parent;
    zquser::UiDumpWindow window(&parent, kUserData, 0);
    const uint8_t pattern[] = {'Z', 'Q', '-', 'N', 'O', 'T', '-', 'T', 'H', 'E', 'R', 'E'};
    for (auto _ : state) {
        o->target->dropPages();
        zquser::SegmentSource source(*window.descriptor, kUserData, true);
        GoOn progress;
        auto result = zquser::scanSegment(pattern, sizeof pattern, kProgramStart,
                                          kProgramStart + kProgramRange - 1, source, progress);
        if (result.outcome != zquser::ScanResult::Outcome::absent)
            state.SkipWithError("found a pattern the guest does not hold");
    }
    state.counters["present_pages"] = o->presentBytes / 0x1000;
    state.counters["tables"] = o->target->walksPageTables();
    state.SetBytesProcessed(state.iterations() * int64_t{kProgramRange});
    m.memory().setPageSource(nullptr);
}
BENCHMARK(BM_SearchOs150MiBThroughStubCold)->Unit(benchmark::kMillisecond)->Iterations(2);

// Its anchor: the raw client over the range's present pages, and memmem over them.
void BM_ReadOsPresentPagesRawClient(benchmark::State& state) {
    Os* o = os();
    if (!o) return state.SkipWithError(osWhy);
    std::vector<uint8_t> bytes(o->presentBytes);
    withRawClient(state, o->target, o->qemu->address(), [&](RawClient& raw) {
        for (auto _ : state) {
            uint8_t* out = bytes.data();
            for (auto [from, to] : o->present) {
                if (!raw.read(from, out, to - from))
                    state.SkipWithError("the raw client could not read a present page");
                out += to - from;
            }
            const void* hit = memmem(bytes.data(), bytes.size(), "ZQ-NOT-THERE", 12);
            benchmark::DoNotOptimize(hit);
        }
        // Untimed: the pages zqhost passed are the ones the stub cannot read either.
        size_t run = 0;
        std::vector<uint8_t> page(0x1000);
        for (uint32_t at = kProgramStart; at < kProgramStart + kProgramRange; at += 0x1000) {
            while (run < o->present.size() && o->present[run].second <= at) ++run;
            bool present = run < o->present.size() && o->present[run].first <= at;
            if (!present && raw.read(at, page.data(), 0x1000))
                state.SkipWithError("a page zqhost passed as absent can be read");
        }
    });
    state.counters["present_pages"] = o->presentBytes / 0x1000;
    state.SetBytesProcessed(state.iterations() * int64_t{o->presentBytes});
}
BENCHMARK(BM_ReadOsPresentPagesRawClient)->Unit(benchmark::kMillisecond)->Iterations(2);

// `print pages` of the whole 4 GiB at the stop in the program (the 686-pae kernel: PAE, NX),
// the tables read anew each time as at every stop: through the stub (each level's tables all
// in flight together) and through the RAM file; QEMU's own `info tlb` of the same stop, the
// anchor, beside them.
void pageMap(benchmark::State& state, Os* o) {
    if (!o) return state.SkipWithError(osWhy);
    zqhost::PageWalk* walk = o->target->pageWalk();
    if (!walk || !walk->mode().pae) return state.SkipWithError("the guest's tables cannot be read");
    size_t rows = 0;
    uint64_t reads = 0;
    for (auto _ : state) {
        walk->forget();
        uint64_t before = walk->tableReads();
        std::string text = zqhost::pageMapText(*walk, 0, 1ULL << 32);
        reads = walk->tableReads() - before;
        rows = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
    }
    state.counters["runs"] = static_cast<double>(rows);
    state.counters["tables"] = static_cast<double>(reads);
}
void BM_PageMapOsThroughStubCold(benchmark::State& state) {
    pageMap(state, os());
}
BENCHMARK(BM_PageMapOsThroughStubCold)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_PageMapOsThroughRamFileCold(benchmark::State& state) {
    pageMap(state, osRam());
}
BENCHMARK(BM_PageMapOsThroughRamFileCold)->Unit(benchmark::kMillisecond)->Iterations(20);
void BM_InfoTlbOsMonitor(benchmark::State& state) {
    Os* o = os();
    if (!o) return state.SkipWithError(osWhy);
    size_t bytes = 0;
    withRawClient(state, o->target, o->qemu->address(), [&](RawClient& raw) {
        for (auto _ : state) bytes = raw.monitor("info tlb");
    });
    if (bytes == 0) state.SkipWithError("the monitor did not answer info tlb");
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InfoTlbOsMonitor)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same over the PAE test guest (tests/pc/paeguest.asm), whose map is laid out as a
// kernel's: 4 GiB with 2 MiB pages over 896 MiB, 256 MiB of 4 KiB pages in 128 tables and a
// vmalloc area with guard pages, about 1200 runs from 165 tables.
struct PaeGuest {
    zqtest::QemuGuest pc{ZQ_PC_PAEGUEST, zqtest::GuestRam::kInFile, "qemu32,+nx"};
};
PaeGuest* paeGuest() {
    static std::unique_ptr<PaeGuest> instance = [] {
        auto g = std::make_unique<PaeGuest>();
        return g->pc.ready() ? std::move(g) : nullptr;
    }();
    return instance.get();
}
void paeMap(benchmark::State& state, bool ramFile) {
    PaeGuest* g = paeGuest();
    if (!g) return state.SkipWithError(zqtest::QemuGuest::why());
    auto target =
        zqhost::LiveTarget::attach(g->pc.address(), zqhost::GdbClient::kDefaultTimeout, nullptr,
                                   ramFile ? zqhost::SharedRam::open(g->pc.ramFile()) : nullptr);
    zqhost::PageWalk* walk = target->pageWalk();
    if (!walk || !walk->mode().pae) return state.SkipWithError("the guest's tables cannot be read");
    size_t rows = 0;
    uint64_t reads = 0;
    for (auto _ : state) {
        walk->forget();
        uint64_t before = walk->tableReads();
        std::string text = zqhost::pageMapText(*walk, 0, 1ULL << 32);
        reads = walk->tableReads() - before;
        rows = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
    }
    state.counters["runs"] = static_cast<double>(rows);
    state.counters["tables"] = static_cast<double>(reads);
}
void BM_PageMapPaeGuestThroughStubCold(benchmark::State& state) {
    paeMap(state, false);
}
BENCHMARK(BM_PageMapPaeGuestThroughStubCold)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_PageMapPaeGuestThroughRamFileCold(benchmark::State& state) {
    paeMap(state, true);
}
BENCHMARK(BM_PageMapPaeGuestThroughRamFileCold)->Unit(benchmark::kMillisecond)->Iterations(20);
void BM_InfoTlbPaeGuestMonitor(benchmark::State& state) {
    PaeGuest* g = paeGuest();
    if (!g) return state.SkipWithError(zqtest::QemuGuest::why());
    size_t bytes = 0;
    RawClient raw(g->pc.address());
    if (!raw.connected()) return state.SkipWithError("the raw client cannot connect");
    for (auto _ : state) bytes = raw.monitor("info tlb");
    if (bytes == 0) state.SkipWithError("the monitor did not answer info tlb");
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InfoTlbPaeGuestMonitor)->Unit(benchmark::kMillisecond)->Iterations(5);

// The anchor: memmem over the same 16 MiB in host memory.
void BM_Memmem16MiB(benchmark::State& state) {
    if (!live()) return state.SkipWithError(zqtest::QemuGuest::why());
    const auto& big = live()->big;
    for (auto _ : state) {
        const void* hit = memmem(big.data(), big.size(), "ZQMARKER", 8);
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBigSize});
}
BENCHMARK(BM_Memmem16MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
