// The machine's own entries beside a guest's tables: what the copy leaves free, where the
// debugger's selectors go at each stop, what a DPMI allocation gets, and what the machine's
// entries keep out of sight. The guest's tables come from an in-memory guest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "host/live/guesttables.h"
#include "host/world/world.h"
#include "machine/machine.h"
#include "tests/support/cases.h"

namespace zqhost {
namespace {

constexpr uint32_t kGdtBase = 0x1000;
constexpr uint32_t kLdtBase = 0x100000;

// A guest whose LDT has `ldtEntries` entries, zero but for those in `ldt`, and whose GDT has
// 32 entries with the given ones.
struct Guest {
    unsigned ldtEntries = 8192;
    std::map<unsigned, zqm::Descriptor> ldt, gdt;

    GuestState state() const {
        GuestState s;
        s.gdtBase = kGdtBase;
        s.gdtLimit = 32 * 8 - 1;
        s.ldt = {0x28, kLdtBase, ldtEntries * 8 - 1, 0x8200};
        return s;
    }
    GuestTables::Fetch fetch() const {
        return [this](uint32_t linear, uint8_t* out, uint32_t size) {
            for (uint32_t k = 0; k < size; ++k) {
                uint32_t at = linear + k;
                bool inLdt = at >= kLdtBase;
                uint32_t offset = at - (inLdt ? kLdtBase : kGdtBase);
                const auto& table = inLdt ? ldt : gdt;
                auto it = table.find(offset / 8);
                out[k] = it == table.end() ? 0 : it->second.raw[offset % 8];
            }
            return true;
        };
    }
};

zqm::Descriptor guestData(unsigned i) {
    return zqm::Descriptor::make(0x01000000 + i * 0x1000, 0xFFF, 0xF3);
}

class Beside : public ::testing::Test {
  protected:
    void SetUp() override { zqm::machine().reset(); }
    void TearDown() override { zqm::machine().reset(); }
    void install(const Guest& guest) {
        tables.read(guest.state(), guest.fetch());
        tables.install(zqm::machine());
    }
    static zqm::RegisterBlock dpmi(uint16_t function, uint16_t bx, uint16_t cx) {
        zqm::RegisterBlock r;
        r.ax = function;
        r.bx = bx;
        r.cx = cx;
        zqm::machine().interrupt(zqm::vector::kDpmi, r);
        return r;
    }
    static std::vector<uint16_t> selectorsOf(const std::vector<GuestTables::Own>& own) {
        std::vector<uint16_t> out;
        for (const auto& o : own) out.push_back(o.selector);
        return out;
    }
    GuestTables tables;
};

TEST_F(Beside, TheGuestsZeroEntriesStayFreeAndDpmiAllocationsTakeThem) {
    Guest guest;
    guest.ldt = {{1, guestData(1)}, {8190, guestData(8190)}, {8191, guestData(8191)}};
    install(guest);
    auto& ldt = zqm::machine().ldt();
    for (unsigned i : {1u, 8190u, 8191u}) {
        EXPECT_TRUE(ldt.inUse(i)) << i;
        EXPECT_EQ(ldt.entry(i), guestData(i)) << i;
    }
    unsigned used = 0;
    for (unsigned i = 0; i < zqm::kLdtEntries; ++i) used += ldt.inUse(i);
    EXPECT_EQ(used, 3u);
    // The lowest free entry, between the guest's.
    auto r = dpmi(0x0000, 0, 1);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(r.ax, zqm::localSelector(2));
    // The platform's entries from the top, below the guest's 8190 and 8191.
    auto heap = zqm::machine().heap().allocate(0x10);
    ASSERT_NE(heap.host, nullptr);
    EXPECT_EQ(zqm::farSelector(heap.far), zqm::localSelector(8189));
    EXPECT_EQ(selectorsOf(tables.machineEntries(zqm::machine())),
              (std::vector<uint16_t>{zqm::localSelector(2), zqm::localSelector(8189)}));
    for (const auto& own : tables.machineEntries(zqm::machine())) EXPECT_FALSE(own.hidden);
}

TEST_F(Beside, AGuestTableWithNoFreeEntryRefusesTheAllocationAsADpmiHostDoes) {
    Guest guest;
    for (unsigned i = 0; i < 8192; ++i) guest.ldt[i] = guestData(i);
    install(guest);
    auto r = dpmi(0x0000, 0, 1);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, zqm::dpmi::kDescriptorUnavailable);
    // The heap's segments go to the global table, above the guest's 32 entries.
    auto heap = zqm::machine().heap().allocate(0x10);
    ASSERT_NE(heap.host, nullptr);
    EXPECT_EQ(zqm::farSelector(heap.far), 0xFFFB);
}

// The debugger's world, built before the guest is known, moves beside the guest's entries at
// each stop; its data and code stay where they are when asked to.
struct PlaceRow {
    const char* name;
    std::vector<unsigned> firstStop, secondStop;  // guest LDT entries in use
    bool dataAndCodeMove;
};

class PlaceAround : public Beside, public ::testing::WithParamInterface<PlaceRow> {};

TEST_P(PlaceAround, TheDebuggersEntriesNeverLieOverTheGuests) {
    const PlaceRow& row = GetParam();
    DebuggerWorld::Plan plan;
    DebuggerWorld world(plan);
    auto& ldt = zqm::machine().ldt();
    auto stop = [&](const std::vector<unsigned>& used, bool dataAndCode) {
        Guest guest;
        for (unsigned i : used) guest.ldt[i] = guestData(i);
        std::vector<unsigned> staying;
        if (!dataAndCode)
            staying = {zqm::selectorIndex(world.dataSelector()),
                       zqm::selectorIndex(world.codeSelector())};
        world.placeAround(dataAndCode, [&] { install(guest); });
        // Every guest entry shows, but where the data and code that had to stay keep it
        // out of sight.
        for (unsigned i : used) {
            if (std::count(staying.begin(), staying.end(), i)) continue;
            EXPECT_EQ(ldt.entry(i), guestData(i)) << row.name << " " << i;
        }
    };
    stop(row.firstStop, true);
    uint16_t data = world.dataSelector(), code = world.codeSelector();
    stop(row.secondStop, row.dataAndCodeMove);
    auto own = world.ownSelectors();
    ASSERT_EQ(own.size(), 4u);
    for (uint16_t selector : own) {
        unsigned index = zqm::selectorIndex(selector);
        bool guestUses = std::count(row.secondStop.begin(), row.secondStop.end(), index) > 0;
        if (guestUses) {
            // Only data and code that were told to stay can be there.
            EXPECT_FALSE(row.dataAndCodeMove) << std::hex << selector;
            EXPECT_TRUE(selector == data || selector == code) << std::hex << selector;
        }
        EXPECT_TRUE(ldt.inUse(index));
    }
    if (!row.dataAndCodeMove) {
        EXPECT_EQ(world.dataSelector(), data);
        EXPECT_EQ(world.codeSelector(), code);
    }
    // The debugger's data still reads as its own through its selector: the platform's space.
    const char mark[] = "OWNDATA";
    zqm::machine().memory().write(DebuggerWorld::kDataBase, mark, 8);
    auto read = zqm::readByteThrough(world.dataSelector(), 0, zqm::AddressSize::bits16);
    EXPECT_FALSE(read.fault);
    EXPECT_EQ(read.value, 'O');
    // The plug-in runs on the entries as they are now.
    EXPECT_EQ(zqm::machine().processor().cs.selector, world.pluginCode());
    EXPECT_EQ(zqm::machine().processor().ss.selector, world.dataSelector());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, PlaceAround,
    ::testing::Values(PlaceRow{"TheTopTwoUsed", {8190, 8191}, {8190, 8191}, true},
                      PlaceRow{"TheGuestGrowsIntoTheDebuggersEntries",
                               {8190, 8191},
                               {8186, 8187, 8188, 8189, 8190, 8191},
                               true},
                      PlaceRow{"TheGuestGrowsButDataAndCodeStay",
                               {8190, 8191},
                               {8186, 8187, 8188, 8189, 8190, 8191},
                               false},
                      PlaceRow{"NoLdtAtTheSecondStop", {8190, 8191}, {}, true}),
    zqtest::RowName{});

TEST_F(Beside, AMachineEntryThatTheGuestLaterUsesIsReportedAsHidingIt) {
    Guest guest;
    install(guest);
    auto r = dpmi(0x0000, 0, 1);  // the plug-in holds entry 1 across the stop
    ASSERT_FALSE(r.carry());
    ASSERT_EQ(r.ax, zqm::localSelector(1));
    guest.ldt = {{1, guestData(1)}, {2, guestData(2)}};
    install(guest);
    auto& ldt = zqm::machine().ldt();
    EXPECT_NE(ldt.entry(1), guestData(1));  // the plug-in's still
    EXPECT_EQ(ldt.entry(2), guestData(2));
    auto own = tables.machineEntries(zqm::machine());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].selector, zqm::localSelector(1));
    EXPECT_TRUE(own[0].hidden);
    // Given back, the guest's entry shows at the next stop.
    EXPECT_FALSE(dpmi(0x0001, r.ax, 0).carry());
    install(guest);
    EXPECT_EQ(ldt.entry(1), guestData(1));
    EXPECT_TRUE(tables.machineEntries(zqm::machine()).empty());
}

TEST_F(Beside, AFullLocalTableSendsTheDebuggersEntriesToTheGlobalTable) {
    DebuggerWorld::Plan plan;
    DebuggerWorld world(plan);
    Guest guest;
    for (unsigned i = 1; i < 8192; ++i) guest.ldt[i] = guestData(i);
    world.placeAround(true, [&] { install(guest); });
    auto& ldt = zqm::machine().ldt();
    for (unsigned i = 1; i < 8192; ++i) ASSERT_EQ(ldt.entry(i), guestData(i)) << i;
    for (uint16_t selector : world.ownSelectors()) {
        EXPECT_FALSE(zqm::selectorIsLocal(selector)) << std::hex << selector;
        EXPECT_GE(zqm::selectorIndex(selector), 32u) << std::hex << selector;
    }
    EXPECT_EQ(tables.machineEntries(zqm::machine()).size(), 4u);
}

}  // namespace
}  // namespace zqhost
