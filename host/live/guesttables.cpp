/*
 * Reads the guest's descriptor tables and merges them into the machine's. read() replaces the
 * stored tables, install() copies them over, and machineEntries() lists the slots in use that
 * install() did not fill. The two bitsets carry ownership from one install() to the next, so
 * entries must be written and cleared together with their bits.
 */
#include "host/live/guesttables.h"

#include <algorithm>
#include <cstring>

#include "machine/machine.h"

namespace zqhost {
namespace {

std::vector<zqm::Descriptor> readTable(uint32_t base, uint32_t limit, unsigned maxEntries,
                                       const GuestTables::Fetch& fetch) {
    // The limit is the offset of the last byte: 0x2F means 48 bytes, 6 entries. Capping it first
    // keeps the + 1 from wrapping to 0 at 0xFFFFFFFF.
    unsigned entries = std::min<unsigned>((std::min<uint32_t>(limit, 0xFFFF) + 1) / 8, maxEntries);
    std::vector<zqm::Descriptor> table(entries);
    // A page at a time, so that one that cannot be read costs only its own entries.
    for (unsigned i = 0; i < entries;) {
        uint32_t at = base + i * 8u;
        // Rounded up, so an entry that straddles two pages is read with the page it starts in: 4
        // bytes left give (4 + 7) / 8 = 1.
        unsigned inPage = (zqm::kPageSize - at % zqm::kPageSize + 7) / 8;
        unsigned count = std::max(1u, std::min(entries - i, inPage));
        std::vector<uint8_t> bytes(size_t{count} * 8);
        if (fetch(at, bytes.data(), count * 8))
            for (unsigned k = 0; k < count; ++k)
                std::memcpy(table[i + k].raw.data(), bytes.data() + size_t{k} * 8, 8);
        i += count;
    }
    return table;
}

}  // namespace

GuestTables::GuestTables()
    : ldtOwned_(std::make_unique<std::bitset<8192>>()),
      gdtOwned_(std::make_unique<std::bitset<8192>>()) {}

void GuestTables::read(const GuestState& s, const Fetch& fetch) {
    gdt_ = readTable(s.gdtBase, s.gdtLimit, zqm::kGdtEntries, fetch);
    // Without this a guest that no longer has a usable LDT would keep the previous one.
    ldt_.clear();
    if (s.ldtUsable()) ldt_ = readTable(s.ldt.base, s.ldt.limit, zqm::kLdtEntries, fetch);
}

void GuestTables::install(zqm::Machine& m) {
    auto copy = [](auto& table, unsigned size, const std::vector<zqm::Descriptor>& guest,
                   std::bitset<8192>& owned, unsigned first) {
        for (unsigned i = first; i < size; ++i) {
            if (i < guest.size() && !guest[i].isEmpty()) {
                // An occupied slot without our bit belongs to another user, and the guest's entry
                // is left out.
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
    // Starts at 1 because entry 0 of a GDT is the processor's null descriptor; in an LDT entry 0
    // is an ordinary one.
    copy(m.gdt(), zqm::kGdtEntries, gdt_, *gdtOwned_, 1);
}

std::vector<GuestTables::Own> GuestTables::machineEntries(zqm::Machine& m) const {
    std::vector<Own> own;
    auto scan = [&own](const zqm::DescriptorTable& table, const std::vector<zqm::Descriptor>& guest,
                       const std::bitset<8192>& owned, bool local) {
        for (unsigned i = 1; i < table.size(); ++i) {
            if (!table.inUse(i) || owned.test(i)) continue;
            // Index, table bit and privilege level: entry 5 gives 0x2B in the GDT and 0x2F in the
            // LDT.
            auto selector = static_cast<uint16_t>((i << 3) | (local ? 4 : 0) | 3);
            own.push_back({selector, i < guest.size() && !guest[i].isEmpty()});
        }
    };
    scan(m.gdt(), gdt_, *gdtOwned_, false);
    scan(m.ldt(), ldt_, *ldtOwned_, true);
    return own;
}

}  // namespace zqhost
