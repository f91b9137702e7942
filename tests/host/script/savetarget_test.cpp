// Which of a live guest's descriptors save-target writes as tables: each entry the machine's
// copy of the table holds for the guest, and in place of one the debugger's own entry hides, a
// comment line with its values and why.
#include "host/script/savetarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/descriptor.h"
#include "tests/support/cases.h"

namespace {

using zqm::Descriptor;

// The guest's descriptors by entry, as a table read at a stop has them.
struct GuestEntry {
    unsigned index;
    Descriptor descriptor;
};

struct EntriesRow {
    const char* name;
    bool global;
    unsigned size;                    // entries of the guest's table as read
    std::vector<GuestEntry> guest;    // the rest are empty
    std::vector<GuestEntry> machine;  // the debugger's own entries in the machine's copy
    std::vector<uint16_t> saved;      // the selectors written as tables
    std::vector<std::string> leftOut;
};

class GuestEntriesAtStop : public ::testing::TestWithParam<EntriesRow> {};

// The machine's copy as the live target installs it: the debugger's entries first, then every
// non-empty guest entry where the machine holds none.
TEST_P(GuestEntriesAtStop, AreTheGuestsEntriesTheMachineHolds) {
    const EntriesRow& row = GetParam();
    std::vector<Descriptor> guest(row.size);
    for (const auto& e : row.guest) guest[e.index] = e.descriptor;
    zqm::DescriptorTable table(8192);
    for (const auto& e : row.machine) table.set(e.index, e.descriptor);
    for (unsigned i = row.global ? 1 : 0; i < guest.size(); ++i)
        if (!guest[i].isEmpty() && !table.inUse(i)) table.set(i, guest[i]);

    std::vector<std::string> leftOut;
    auto entries = zqhost::guestEntriesAtStop(guest, table, row.global, leftOut);
    std::vector<uint16_t> selectors;
    for (const auto& e : entries) {
        selectors.push_back(e.selector());
        EXPECT_EQ(e.global, row.global) << e.index;
        // What is written is the guest's descriptor.
        EXPECT_EQ(e.descriptor, guest.at(e.index)) << e.index;
    }
    EXPECT_EQ(selectors, row.saved);
    EXPECT_EQ(leftOut, row.leftOut);
}

const Descriptor kCode = Descriptor::make(0, 0xFFFFF, 0x9A, true, true);
const Descriptor kData = Descriptor::make(0x120000, 0xFFFF, 0xF3, false, true);
const Descriptor kTss = Descriptor::make(0x3000, 0x67, 0x8B);
// The debugger's own: the plug-in's flat data segment.
const Descriptor kOwn = Descriptor::make(0, 0xFFFFF, 0xF3, true, true);

Descriptor longCode() {
    Descriptor d = Descriptor::make(0, 0xFFFFF, 0x9A, true, false);
    d.raw[6] |= 0x20;
    return d;
}

const EntriesRow kEntries[] = {
    // Entry 0 (even where the machine's table holds one) and the empty entries of a global
    // table are free, never the guest's.
    {"GlobalInUse",
     true,
     6,
     {{0, kData}, {1, kCode}, {2, kData}, {4, kTss}},
     {{0, kData}},
     {0x0B, 0x13, 0x23},
     {}},
    {"GlobalUnderTheDebuggers",
     true,
     4,
     {{1, kCode}, {2, kData}, {3, kTss}},
     {{2, kOwn}},
     {0x0B, 0x1B},
     {"global entry 2 (selector 0013, base 00120000 limit 0000FFFF access F3 flags 4): the "
      "debugger's own entry holds its place"}},
    // An entry the debugger took where the guest has none is not the guest's, nor is one
    // beyond the guest's table.
    {"GlobalTheDebuggerTookBesideTheGuests",
     true,
     3,
     {{1, kCode}},
     {{2, kOwn}, {8191, kOwn}},
     {0x0B},
     {}},
    {"GlobalLongCode",
     true,
     2,
     {{1, longCode()}},
     {},
     {0x0B},
     {"global entry 1: its L bit (a target's descriptor has none)"}},
    {"LocalUnderTheDebuggers",
     false,
     4,
     {{1, kData}, {2, kCode}, {3, kTss}},
     {{2, kOwn}},
     {0x0F, 0x1F},
     {"local entry 2 (selector 0017, base 00000000 limit FFFFFFFF access 9A flags C): the "
      "debugger's own entry holds its place"}},
    // A local entry 0 in use is the guest's like any other.
    {"LocalEntryZero", false, 2, {{0, kData}, {1, kCode}}, {}, {0x07, 0x0F}, {}},
};

INSTANTIATE_TEST_SUITE_P(Tables, GuestEntriesAtStop, ::testing::ValuesIn(kEntries),
                         zqtest::RowName{});

}  // namespace
