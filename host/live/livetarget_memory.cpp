// LiveTarget's reads of guest memory: through the stub's `m` packets with reads in flight, its
// physical-memory mode, and the guest's RAM file (checked at the start to be this guest's).
#include <algorithm>
#include <cstring>
#include <deque>

#include "host/common/hex.h"
#include "host/common/peertext.h"
#include "host/live/livetarget.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint32_t kPage = zqm::kPageSize;

// Numbers in packets: lower case, as gdb writes them.
std::string hex(uint64_t value) {
    return hexDigits(value, 1, HexCase::Lower);
}

}  // namespace

void LiveTarget::checkRamFile() {
    // Another guest's RAM file (or a file of something else) would answer every read, wrongly.
    // What the stub reads at this stop is read from the file too: the tables the processor
    // names, the code where it stands and, in the stub's physical mode, the page directory,
    // and the starts of the first page and of pages spread over the whole file. Any of them that
    // differs, or that the file's page tables do not map where the stub reads it, refuses the file;
    // a place the file does not hold (the legacy area, past its end) tells nothing.
    note("the RAM file checked against the stub");
    const std::string option = qmp_ ? "(--ram)" : "(--gdb-ram)";
    const std::string through = qmp_ ? "the monitor" : "the stub";
    uint64_t fromFile = 0;  // bytes compared that the file holds
    // The stub answered as a stub does: the connection stays, so that the guest is let go.
    auto refuse = [&](const char* what, uint64_t at) {
        throw GdbError("the RAM file " + option + " is not this guest's RAM: " + what + " at " +
                       hexDigits(at, 8) + " reads otherwise through " + through);
    };
    constexpr uint32_t kMost = 4 * kPage;  // of a table
    auto linear = [&](const char* what, uint32_t base, uint64_t size) {
        size = std::min<uint64_t>({size, kMost, 0x100000000ULL - base});
        if (size == 0) return;
        std::vector<uint8_t> viaStub(size);
        auto length = static_cast<uint32_t>(size);
        if (!fetchThroughStub(base, viaStub.data(), length)) return;
        for (uint32_t done = 0; done < length;) {
            uint32_t at = base + done;
            uint32_t piece = std::min(length - done, kPage - at % kPage);
            RamPlace place = ramPlace(at / kPage);
            if (place.bytes) {
                if (std::memcmp(place.bytes + at % kPage, viaStub.data() + done, piece) != 0)
                    refuse(what, base);
                fromFile += piece;
            } else if (!place.throughStub) {
                refuse(what, base);  // the file's tables do not map what the stub reads
            }
            done += piece;
        }
    };
    linear("the GDT", state_.gdtBase, uint64_t{state_.gdtLimit} + 1);
    if (state_.ldtUsable()) linear("the LDT", state_.ldt.base, uint64_t{state_.ldt.limit} + 1);
    linear("the IDT", state_.idtBase, uint64_t{state_.idtLimit} + 1);
    // A sample of each place is enough where a table is not: one read each.
    constexpr uint32_t kSample = 0x200;
    uint32_t pc = pcLinear();
    linear("the code at CS:EIP", pc / kSample * kSample, kSample);
    if (physicalMode_) {
        std::vector<uint64_t> pages{0, uint64_t{state_.cr3} / kPage * kPage};
        // Pages all over the file: a file that agrees where the guest keeps its tables and
        // differs elsewhere is another guest's.
        constexpr uint64_t kSpread = 8;
        uint64_t filePages = ram_->size() / kPage;
        for (uint64_t k = 1; k <= kSpread; ++k)
            pages.push_back(filePages * k / kSpread * kPage - kPage);
        std::vector<uint8_t> viaStub(kPage), viaFile(kPage);
        const uint64_t directory = uint64_t{state_.cr3} / kPage * kPage;
        for (uint64_t page : pages) {
            uint32_t size = page == directory ? kPage : kSample;
            viaStub.resize(size);
            viaFile.resize(size);
            if (!ram_->read(page, viaFile.data(), size)) continue;
            if (!readPhysical(page, viaStub.data(), size)) continue;
            if (viaStub != viaFile)
                refuse(
                    page == (uint64_t{state_.cr3} / kPage * kPage) && PagingMode::of(state_).paging
                        ? "the page directory"
                        : "the physical page",
                    page);
            fromFile += size;
        }
    }
    if (fromFile == 0)
        failLink("the RAM file " + option +
                 " is not this guest's RAM: it holds none of the guest's tables and code at "
                 "this stop");
    note("the RAM file is this guest's");
}

void LiveTarget::addPieces(std::vector<Piece>& pieces, uint64_t address, uint8_t* out,
                           uint32_t size, uint32_t group) const {
    uint64_t firstPage = address / kPage;
    for (uint32_t done = 0; done < size;) {
        uint64_t at = address + done;
        uint32_t inPage = static_cast<uint32_t>(kPage - at % kPage);
        uint32_t length = std::min({size - done, inPage, maxRead_});
        pieces.push_back(
            {at, length, out + done, group + static_cast<uint32_t>(at / kPage - firstPage)});
        done += length;
    }
}

void LiveTarget::readPieces(const std::vector<Piece>& pieces, std::vector<char>& whole,
                            bool present) {
    const size_t n = pieces.size();
    auto groupEnd = [&](size_t i) {
        size_t j = i + 1;
        while (j < n && pieces[j].group == pieces[i].group) ++j;
        return j;
    };
    std::deque<size_t> flight, followers;
    size_t next = 0;  // the next group's first piece
    connection_.settle();
    auto post = [&](size_t i) {
        connection_.post("m" + hex(pieces[i].address) + "," + hex(pieces[i].size));
        flight.push_back(i);
    };
    for (;;) {
        while (flight.size() < kReadsInFlight) {
            if (!followers.empty()) {
                size_t i = followers.front();
                followers.pop_front();
                if (whole[pieces[i].group]) post(i);
            } else if (next < n && present) {
                // A page the tables map is read whole at once: waiting for its first piece
                // would halve the reads in flight.
                if (whole[pieces[next].group]) post(next);
                ++next;
            } else if (next < n) {
                if (whole[pieces[next].group]) post(next);
                next = groupEnd(next);
            } else {
                break;
            }
        }
        if (flight.empty()) {
            // An answer more than was asked for means the answers were taken for the wrong
            // reads: looked for before the bytes are used.
            connection_.settle();
            connection_.flushAcknowledgements();
            return;
        }
        size_t i = flight.front();
        flight.pop_front();
        const Piece& piece = pieces[i];
        HexReply reply = connection_.receiveMemory(piece.out, piece.size);
        if (reply.kind == HexReplyKind::Malformed)
            connection_.fail("the gdb stub sent a malformed answer to a memory read");
        if (reply.kind == HexReplyKind::Bytes && reply.size == piece.size) {
            bool first = i == 0 || pieces[i - 1].group != piece.group;
            if (first && !present)
                for (size_t j = i + 1, end = groupEnd(i); j < end; ++j) followers.push_back(j);
        } else {
            whole[piece.group] = 0;  // an error or a short answer: the page cannot be read
        }
    }
}

uint32_t LiveTarget::absentPages(uint32_t pageNumber, uint32_t most) {
    constexpr uint64_t kPages = 0x100000;  // in the 4 GiB
    if (!walkingThroughStub() || most == 0 || pageNumber >= kPages) return 0;
    uint64_t number = pageNumber;
    if (number == absent_.present) return 0;
    if (number < absent_.from || number >= absent_.to) {
        std::optional<uint32_t> next;
        try {
            next = walk_->nextPresent(pageNumber * kPage, kPages * kPage);
        } catch (const GdbError& e) {
            pages_.fail(e.what());
            return 0;
        }
        uint64_t present = next ? *next / kPage : kPages;
        if (present == number) {
            absent_.present = number;
            return 0;
        }
        absent_.from = number;
        absent_.to = present;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(absent_.to - number, most));
}

void LiveTarget::fetchPages(uint32_t firstPage, uint32_t count, LivePageCache::Pages& pages) {
    if (qmp_) {
        for (uint32_t k = 0; k < count; ++k) {
            pages[k] = std::make_unique_for_overwrite<uint8_t[]>(kPage);
            if (!monitorReadLinear((firstPage + k) * kPage, pages[k].get(), kPage))
                pages[k].reset();
        }
        return;
    }
    std::vector<Piece> pieces;
    bool walk = walkingThroughStub();
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t linear = (firstPage + k) * kPage;
        if (walk && !walk_->translate(linear)) continue;  // not present: not asked for
        pages[k] = std::make_unique_for_overwrite<uint8_t[]>(kPage);
        addPieces(pieces, linear, pages[k].get(), kPage, k);
    }
    std::vector<char> whole(count, 1);
    try {
        readPieces(pieces, whole, walk);
    } catch (const GdbError&) {
        for (auto& page : pages) page.reset();  // none read whole for sure
        throw;
    }
    for (uint32_t k = 0; k < count; ++k)
        if (!whole[k]) pages[k].reset();
}

bool LiveTarget::fetchThroughStub(uint32_t linear, uint8_t* out, uint32_t size) {
    if (size == 0) return true;
    if (qmp_) return monitorReadLinear(linear, out, size);
    if (walkingThroughStub()) {
        uint64_t end = uint64_t{linear} + size;
        for (uint64_t page = uint64_t{linear / kPage} * kPage; page < end; page += kPage)
            if (!walk_->translate(static_cast<uint32_t>(page))) return false;
    }
    std::vector<Piece> pieces;
    addPieces(pieces, linear, out, size, 0);
    std::vector<char> whole(pieces.back().group + 1, 1);
    readPieces(pieces, whole, walkingThroughStub());
    return std::all_of(whole.begin(), whole.end(), [](char w) { return w != 0; });
}

bool LiveTarget::fetch(uint32_t linear, uint8_t* out, uint32_t size) {
    if (ending::requested()) return false;
    if (ram_) return readFromRam(linear, out, size);
    return fetchThroughStub(linear, out, size);
}

bool LiveTarget::readPhysical(uint64_t physical, void* out, uint32_t size) {
    if (qmp_) return monitorReadPhysical(physical, static_cast<uint8_t*>(out), size);
    if (!physicalMode_) return false;
    std::vector<Piece> pieces;
    addPieces(pieces, physical, static_cast<uint8_t*>(out), size, 0);
    // The mode on, the reads and the mode off again go out together, one round trip: the
    // mode is never left on, whatever the reads meet.
    connection_.settle();
    connection_.post("Qqemu.PhyMemMode:1");
    for (const Piece& p : pieces) connection_.post("m" + hex(p.address) + "," + hex(p.size));
    connection_.post("Qqemu.PhyMemMode:0");
    auto reply = [&] {
        for (;;) {
            std::string r = connection_.receive();
            if (!GdbClient::isStopReply(r) && !GdbClient::isConsoleOutput(r)) return r;
        }
    };
    bool on = reply() == "OK";
    bool read = true;
    for (const Piece& p : pieces) {
        HexReply r = connection_.receiveMemory(p.out, p.size);
        if (r.kind == HexReplyKind::Malformed)
            connection_.fail("the gdb stub sent a malformed answer to a memory read");
        read = read && r.kind == HexReplyKind::Bytes && r.size == p.size;
    }
    bool off = reply() == "OK";
    connection_.settle();
    // A stub that took the query and refuses the mode would leave every table unread and
    // every page absent: no answer at all is better than a wrong one.
    if (!on) connection_.fail("the gdb stub refused its physical-memory mode");
    if (!off) connection_.fail("the gdb stub cannot leave its physical-memory mode");
    return read;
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

uint32_t LiveTarget::absentInRam(uint32_t pageNumber, uint32_t count) {
    constexpr uint64_t kPages = 0x100000;  // in the 4 GiB
    if (tableOutsideRam_ || !walk_->mode().paging || count == 0 || pageNumber >= kPages) return 0;
    uint64_t end = std::min<uint64_t>(uint64_t{pageNumber} + count, kPages);
    std::optional<uint32_t> next = walk_->nextPresent(pageNumber * kPage, end * kPage);
    // A table the file does not hold: what lies under it is the stub's to say.
    if (tableOutsideRam_) return 0;
    uint64_t present = next ? *next / kPage : end;
    return static_cast<uint32_t>(present - pageNumber);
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
            uint64_t faults = zqm::FileMapping::faults();
            std::memcpy(out + done, place.bytes + offset, length);
            // The file cut under the copy: the page is looked up again, and is the stub's
            // to read if it is gone.
            if (zqm::FileMapping::faults() != faults) continue;
        } else if (!place.throughStub || !fetchThroughStub(at, out + done, length)) {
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

}  // namespace zqhost
