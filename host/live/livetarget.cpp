#include "host/live/livetarget.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/common/hex.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint32_t kPrefetchPages = 256;  // 1 MiB ahead at most
constexpr size_t kReadsInFlight = 16;
constexpr GdbClient::Milliseconds kStepWait{2000};

// A register field or a number of the stub's answers: at most 16 digits, the low 32 bits kept.
bool parseHex(const std::string& text, uint32_t& value) {
    if (text.size() > 16) return false;
    auto v = readHex(text);
    if (!v) return false;
    value = static_cast<uint32_t>(*v);
    return true;
}

// Numbers in packets: lower case, as gdb writes them.
std::string hex(uint32_t value) {
    return hexDigits(value, 1, HexCase::Lower);
}

// "ES =0000 ..." and "GDT=     0000..." with the blanks before '=' taken out, in words.
std::vector<std::string> words(const std::string& line) {
    std::string joined;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            size_t j = line.find_first_not_of(' ', i);
            if (j != std::string::npos && line[j] == '=') {
                i = j - 1;
                continue;
            }
        }
        joined.push_back(line[i] == '\t' || line[i] == '\r' ? ' ' : line[i]);
    }
    std::vector<std::string> out;
    std::istringstream in(joined);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

int stopSignal(const std::string& reply) {
    uint32_t signal = 0;
    if (reply.size() >= 3 && parseHex(reply.substr(1, 2), signal)) return static_cast<int>(signal);
    return -1;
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

bool parseInfoRegisters(const std::string& text, GuestState& s, std::string& error) {
    struct Seg {
        const char* name;
        uint16_t Registers::*field;
        CachedSegment* cached;
    };
    CachedSegment ignored;
    const Seg segments[] = {{"CS", &Registers::cs, &s.cs},    {"DS", &Registers::ds, &ignored},
                            {"ES", &Registers::es, &ignored}, {"FS", &Registers::fs, &ignored},
                            {"GS", &Registers::gs, &ignored}, {"SS", &Registers::ss, &ignored},
                            {"LDT", nullptr, &s.ldt}};
    const std::pair<const char*, uint32_t Registers::*> wide[] = {
        {"EAX", &Registers::eax},   {"EBX", &Registers::ebx}, {"ECX", &Registers::ecx},
        {"EDX", &Registers::edx},   {"ESI", &Registers::esi}, {"EDI", &Registers::edi},
        {"EBP", &Registers::ebp},   {"ESP", &Registers::esp}, {"EIP", &Registers::eip},
        {"EFL", &Registers::eflags}};
    bool haveGdt = false, haveLdt = false, haveEip = false, haveCs = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        auto w = words(line);
        for (size_t i = 0; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            if (eq == std::string::npos) continue;
            std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
            uint32_t v = 0;
            if (key == "GDT" && value.empty() && i + 2 < w.size()) {
                haveGdt = parseHex(w[i + 1], s.gdtBase) && parseHex(w[i + 2], s.gdtLimit);
                break;
            }
            if (key == "CPL" && parseHex(value, v)) s.cpl = v & 3;
            for (const auto& [name, field] : wide)
                if (key == name && parseHex(value, v)) {
                    s.registers.*field = v;
                    if (key == "EIP") haveEip = true;
                }
            for (const auto& seg : segments) {
                if (key != seg.name || i + 3 >= w.size()) continue;
                CachedSegment c;
                uint32_t selector = 0;
                if (!parseHex(value, selector) || !parseHex(w[i + 1], c.base) ||
                    !parseHex(w[i + 2], c.limit) || !parseHex(w[i + 3], c.flags))
                    continue;
                c.selector = static_cast<uint16_t>(selector);
                *seg.cached = c;
                if (seg.field) s.registers.*(seg.field) = c.selector;
                if (seg.cached == &s.ldt) haveLdt = true;
                if (seg.cached == &s.cs) haveCs = true;
                i += 3;
            }
        }
    }
    if (!haveGdt || !haveLdt || !haveEip || !haveCs) {
        error =
            "the gdb stub is not an x86 PC stub: its monitor command \"info registers\" does not "
            "show the descriptor tables";
        return false;
    }
    return true;
}

std::unique_ptr<LiveTarget> LiveTarget::attach(const std::string& address, Milliseconds timeout) {
    return std::make_unique<LiveTarget>(GdbClient::connect(address, timeout));
}

LiveTarget::LiveTarget(GdbClient connection)
    : connection_(std::move(connection)),
      ldtOwned_(std::make_unique<std::bitset<8192>>()),
      gdtOwned_(std::make_unique<std::bitset<8192>>()) {
    handshake();
    readState();
}

LiveTarget::~LiveTarget() {
    if (installed_) installed_->memory().setPageSource(nullptr);
}

void LiveTarget::handshake() {
    std::string features = connection_.request("qSupported:xmlRegisters=i386");
    if (GdbClient::isError(features) || features.empty())
        throw GdbError("the gdb stub refused the first request (qSupported)");
    std::istringstream in(features);
    for (std::string item; std::getline(in, item, ';');) {
        uint32_t size = 0;
        if (item.rfind("PacketSize=", 0) == 0 && parseHex(item.substr(11), size)) {
            // Each byte read comes back as two characters, in a packet of at most `size`.
            uint32_t bytes = size / 2;
            maxRead_ = std::max<uint32_t>(16, std::min<uint32_t>(bytes, 0x10000));
        }
    }
    std::string why = connection_.request("?", true);
    if (why.empty() || why[0] == 'W' || why[0] == 'X')
        throw GdbError("the gdb stub has no running guest to debug");
    if (!GdbClient::isStopReply(why))
        throw GdbError("the gdb stub sent a malformed answer to \"?\": " + why.substr(0, 40));
}

void LiveTarget::readState() {
    dropPages();
    std::string text = connection_.monitor("info registers");
    GuestState s;
    std::string error;
    if (!parseInfoRegisters(text, s, error)) throw GdbError(error);
    state_ = s;
    gdt_ = readTable(s.gdtBase, s.gdtLimit, zqm::kGdtEntries);
    ldt_.clear();
    if (s.ldtUsable()) ldt_ = readTable(s.ldt.base, s.ldt.limit, zqm::kLdtEntries);
    if (installed_) install(*installed_);
}

std::vector<zqm::Descriptor> LiveTarget::readTable(uint32_t base, uint32_t limit,
                                                   unsigned maxEntries) {
    unsigned entries = std::min<unsigned>((std::min<uint32_t>(limit, 0xFFFF) + 1) / 8, maxEntries);
    std::vector<zqm::Descriptor> table(entries);
    // A page of the table that cannot be read leaves its entries empty.
    for (unsigned i = 0; i < entries;) {
        uint32_t at = base + i * 8;
        unsigned inPage = (zqm::kPageSize - at % zqm::kPageSize + 7) / 8;
        unsigned count = std::max(1u, std::min(entries - i, inPage));
        std::vector<uint8_t> bytes(count * 8);
        if (fetch(at, bytes.data(), count * 8))
            for (unsigned k = 0; k < count; ++k)
                std::memcpy(table[i + k].raw.data(), bytes.data() + k * 8, 8);
        i += count;
    }
    return table;
}

void LiveTarget::install(zqm::Machine& m) {
    installed_ = &m;
    m.memory().setPageSource(this);
    auto copy = [](auto& table, unsigned size, const std::vector<zqm::Descriptor>& guest,
                   std::bitset<8192>& owned, unsigned first) {
        for (unsigned i = first; i < size; ++i) {
            if (i < guest.size()) {
                if (table.inUse(i) && !owned.test(i)) continue;  // the machine's own entry
                table.set(i, guest[i]);
                owned.set(i);
            } else if (owned.test(i)) {
                table.clearEntry(i);
                owned.reset(i);
            }
        }
    };
    copy(m.ldt(), zqm::kLdtEntries, ldt_, *ldtOwned_, 0);
    copy(m.gdt(), zqm::kGdtEntries, gdt_, *gdtOwned_, 1);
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
    return fetchUpTo(linear, out, size) == size;
}

bool LiveTarget::readLinear(uint32_t linear, void* out, uint32_t size) {
    if (uint64_t{linear} + size > 0x100000000ULL) return false;
    return fetch(linear, static_cast<uint8_t*>(out), size);
}

const uint8_t* LiveTarget::page(uint32_t pageNumber, uint32_t following) {
    // Byte-at-a-time readers ask for the same page thousands of times in a row.
    if (pageNumber == lastPage_ && lastBytes_) return lastBytes_;
    if (auto it = pages_.find(pageNumber); it != pages_.end()) {
        lastPage_ = pageNumber;
        lastBytes_ = it->second.get();
        return lastBytes_;
    }
    if (lost_) return nullptr;
    try {
        // The pages from here up to the next one already cached, in as few reads as the
        // stub's packet size allows; a page that cannot be read is passed over.
        uint32_t count = std::min<uint32_t>(following + 1, kPrefetchPages);
        count = static_cast<uint32_t>(std::min<uint64_t>(count, 0x100000ULL - pageNumber));
        uint32_t n = 1;
        while (n < count && !pages_.count(pageNumber + n)) ++n;
        std::vector<uint8_t> block(size_t{n} * zqm::kPageSize);
        uint32_t at = 0;  // pages done
        while (at < n) {
            uint32_t got =
                fetchUpTo((pageNumber + at) * zqm::kPageSize,
                          block.data() + size_t{at} * zqm::kPageSize, (n - at) * zqm::kPageSize);
            uint32_t whole = got / zqm::kPageSize;
            for (uint32_t k = at; k < at + whole; ++k) {
                auto bytes = std::make_unique<uint8_t[]>(zqm::kPageSize);
                std::memcpy(bytes.get(), block.data() + size_t{k} * zqm::kPageSize, zqm::kPageSize);
                pages_[pageNumber + k] = std::move(bytes);
            }
            at += whole;
            if (at < n) pages_[pageNumber + at++] = nullptr;  // the page that failed
        }
        return pages_[pageNumber].get();
    } catch (const GdbError& e) {
        lost_ = true;
        error_ = e.what();
        return nullptr;
    }
}

std::string LiveTarget::takeError() {
    std::string e;
    std::swap(e, error_);
    return e;
}

LiveTarget::Stop LiveTarget::waitForStop(const std::string& reply) {
    Stop stop;
    if (reply.empty() || !GdbClient::isStopReply(reply))
        throw GdbError("the gdb stub sent a malformed stop reply: " + reply.substr(0, 40));
    if (reply[0] == 'W' || reply[0] == 'X') {
        stop.kind = StopKind::Exited;
        connection_.close();
        throw GdbError("the guest has ended");
    }
    stop.signal = stopSignal(reply);
    stop.kind = stop.signal == 5   ? StopKind::Breakpoint
                : stop.signal == 2 ? StopKind::Interrupted
                                   : StopKind::Signal;
    return stop;
}

LiveTarget::Stop LiveTarget::step() {
    dropPages();
    connection_.send("s");
    Stop stop;
    if (connection_.packetWaiting(kStepWait)) {
        stop = waitForStop(connection_.receive());
        if (stop.kind == StopKind::Breakpoint) stop.kind = StopKind::Step;
    } else {
        // A guest halted until an interrupt that never comes: break it.
        connection_.sendBreak();
        stop = waitForStop(connection_.receive());
        stop.kind = StopKind::Interrupted;
    }
    readState();
    return stop;
}

LiveTarget::Stop LiveTarget::run(const std::function<bool()>& interrupt, Milliseconds every) {
    dropPages();
    connection_.send("c");
    Stop stop;
    for (;;) {
        if (connection_.packetWaiting(every)) {
            stop = waitForStop(connection_.receive());
            break;
        }
        if (interrupt()) {
            connection_.sendBreak();
            stop = waitForStop(connection_.receive());
            stop.kind = StopKind::Interrupted;
            break;
        }
    }
    readState();
    return stop;
}

void LiveTarget::detach() {
    if (!connection_.open()) return;
    try {
        connection_.request("D");
    } catch (const GdbError&) {
        // Going anyway.
    }
    connection_.close();
}

}  // namespace zqhost
