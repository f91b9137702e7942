// The IDT's and the TSS's readers over memory and tables made here: every kind of gate and
// what is wrong with its selector, the limits and the pages that cannot be read, real mode,
// and the TSS's two forms, short or unreadable.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/common/errors.h"
#include "host/debuggee/systemtables.h"
#include "tests/support/cases.h"

namespace {

using zqhost::CpuMode;
using zqhost::SystemView;
using zqm::Descriptor;

// Guest memory of pages, each present or not.
struct Memory {
    // The key is the linear address shifted right by 12, so 0x5018 lies in page 5. A page without
    // a key is not present, which differs from a present page full of zeros.
    std::map<uint32_t, std::vector<uint8_t>> pages;

    // Goes byte by byte so that a run may cross a page boundary, and makes each page it touches
    // present. Bytes of such a page that were never written read as zero.
    void put(uint32_t linear, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            uint32_t at = linear + static_cast<uint32_t>(i);
            auto& page = pages[at >> 12];
            page.resize(4096);
            page[at & 0xFFF] = bytes[i];
        }
    }
    // A descriptor is stored as its eight raw bytes, in the order the processor would find them in
    // a table.
    void put(uint32_t linear, const Descriptor& d) {
        put(linear, std::vector<uint8_t>(d.raw.begin(), d.raw.end()));
    }
    // Makes a page present without writing to it. Bytes put there earlier stay, since resizing a
    // page to the size it already has changes nothing.
    void map(uint32_t linear) { pages[linear >> 12].resize(4096); }
    // Returns how many bytes were copied before the first absent page, so a count below size marks
    // a failed read. The address sum wraps at 32 bits, which lets a read run from the top of
    // memory to address 0.
    uint32_t read(uint32_t linear, uint8_t* out, uint32_t size) const {
        for (uint32_t i = 0; i < size; ++i) {
            auto it = pages.find((linear + i) >> 12);
            if (it == pages.end()) return i;
            out[i] = it->second[(linear + i) & 0xFFF];
        }
        return size;
    }
};

// Splits the offset around the selector and the access byte, as the processor's gate format does.
// For example gate(0x08, 0x00123456, 0x8E) gives the bytes 56 34 08 00 00 8E 12 00.
Descriptor gate(uint16_t selector, uint32_t offset, uint8_t access) {
    Descriptor d;
    d.raw = {static_cast<uint8_t>(offset),
             static_cast<uint8_t>(offset >> 8),
             static_cast<uint8_t>(selector),
             static_cast<uint8_t>(selector >> 8),
             0,
             access,
             static_cast<uint8_t>(offset >> 16),
             static_cast<uint8_t>(offset >> 24)};
    return d;
}

// Starts a page, so a full table of 0x800 bytes lies within page 5 and one mapped page makes every
// vector readable.
constexpr uint32_t kIdt = 0x5000;
// Page 7 holds both task states: the 32-bit one at its start and the 16-bit one at 0x7800.
constexpr uint32_t kTss = 0x7000;

// GDT: 1 code32 DPL0, 2 data, 3 not-present code, 4 TSS32, 5 busy TSS32, 6 TSS16 short,
// 7 code16, 8 TSS16; LDT: 1 code32 DPL3.
class Tables : public ::testing::Test {
  protected:
    // Leaves a protected-mode machine with a full IDT limit and a 32-bit task in use. The tests
    // then change only the field they are about, so a change here reaches the expected text of
    // many of them.
    void SetUp() override {
        view.mode = CpuMode::protected32;
        // A table limit is the offset of the last byte: 0x7FF is 256 gates of 8 bytes, less one.
        view.idtr = {kIdt, 0x7FF};
        // Selector 0x20 is GDT entry 4. The access byte 0x8B says busy while that entry's own 0x89
        // says available, which lets a test tell which of the two a line of text comes from.
        view.tr = {0x20, kTss, 0x67, 0x8B};
        auto& gdt = view.tables.gdt;
        // Entry 0 keeps its default value. The count of nine appears in the messages for selectors
        // past the table.
        gdt.resize(9);
        gdt[1] = Descriptor::make(0, 0xFFFFF, 0x9A, true, true);
        gdt[2] = Descriptor::make(0, 0xFFFFF, 0x92, true, true);
        // Access 0x1A is 0x9A with the present bit (bit 7) clear.
        gdt[3] = Descriptor::make(0, 0xFFFF, 0x1A, false, true);
        gdt[4] = Descriptor::make(kTss, 0x67, 0x89);
        gdt[5] = Descriptor::make(kTss, 0x67, 0x8B);
        // The limit 0x20 is below 0x2B, the last offset of the 44-byte 16-bit task state.
        gdt[6] = Descriptor::make(kTss, 0x20, 0x81);
        gdt[7] = Descriptor::make(0, 0xFFFF, 0x9A);
        gdt[8] = Descriptor::make(0x7800, 0x2B, 0x81);
        view.tables.ldt.resize(2);
        view.tables.ldt[1] = Descriptor::make(0, 0xFFFFF, 0xFA, true, true);
        view.tables.ldtLoaded = true;
        // The reader captures the fixture rather than a copy of the memory, so pages a test adds
        // after SetUp are seen.
        view.read = [this](uint32_t linear, uint8_t* out, uint32_t size) {
            return memory.read(linear, out, size);
        };
    }
    // The newline that ends the text adds no empty last entry, so the size of the result is the
    // exact number of lines.
    std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    // The row of `vector` in `print idt`'s text.
    std::string row(unsigned vector) {
        auto all = lines(zqhost::interruptTableText(view));
        return vector + 1 < all.size() ? all[vector + 1] : "(no row)";
    }
    // The value of a field of `print tss` (the rest of its line after OFFSET).
    std::string field(const std::string& text, const std::string& name) {
        // The whole first word is compared, so T does not match TR or TYPE. The value starts at
        // column 14, after two columns of seven characters.
        for (const auto& l : lines(text))
            if (l.substr(0, l.find(' ')) == name) return l.substr(14);
        return "(no field)";
    }

    // Passed to the functions under test as it stands when they are called, so one test can change
    // it between two calls.
    SystemView view;
    Memory memory;
};

struct GateCase {
    const char* name;
    // Written as vector 3's eight bytes, whether it is a gate, another descriptor or empty.
    Descriptor entry;
    const char* row;  // the whole row of vector 03
};

// The first DPL and the P are the gate's, from its access byte: 0xEF is present, DPL 3, type F.
// The text at the end is about the segment the selector names: 0x001C has bit 2 set and index 3,
// so it is LDT entry 3, past a table of two. A gate that is not present still has its segment
// judged.
const GateCase kGates[] = {
    {"Interrupt32", gate(0x08, 0x00123456, 0x8E),
     "03  int32      0008:00123456 0   1 ok: 32-bit code, DPL 0"},
    {"Trap32FromTheLdt", gate(0x0F, 0x1000, 0xEF),
     "03  trap32     000F:00001000 3   1 ok: 32-bit code, DPL 3"},
    // A 16-bit gate's offset is its low word: the processor ignores the high one.
    {"Interrupt16", gate(0x38, 0xABCD1234, 0x86),
     "03  int16      0038:00001234 0   1 ok: 16-bit code, DPL 0"},
    {"Trap16", gate(0x38, 0x0100, 0x87),
     "03  trap16     0038:00000100 0   1 ok: 16-bit code, DPL 0"},
    {"NotPresentGate", gate(0x08, 0x10, 0x0E),
     "03  int32      0008:00000010 0   0 ok: 32-bit code, DPL 0"},
    {"NullSelector", gate(0x0000, 0x10, 0x8E), "03  int32      0000:00000010 0   1 null selector"},
    {"PastTheGdt", gate(0x0100, 0x10, 0x8E),
     "03  int32      0100:00000010 0   1 past the GDT's limit (entry 20, 9 entries)"},
    {"PastTheLdt", gate(0x001C, 0x10, 0x8E),
     "03  int32      001C:00000010 0   1 past the LDT's limit (entry 3, 2 entries)"},
    {"DataSegment", gate(0x10, 0x10, 0x8E),
     "03  int32      0010:00000010 0   1 not code: data, DPL 0"},
    {"NotPresentSegment", gate(0x18, 0x10, 0x8E),
     "03  int32      0018:00000010 0   1 not present: 32-bit code, DPL 0"},
    {"OffsetPastTheLimit", gate(0x38, 0x10000, 0x8E),
     "03  int32      0038:00010000 0   1 offset past the segment's limit 0000FFFF: 16-bit code, "
     "DPL 0"},
    {"TaskGate", gate(0x20, 0, 0x85), "03  task       0020:-------- 0   1 ok: 32-bit TSS, DPL 0"},
    {"TaskGateToABusyTss", gate(0x28, 0, 0xE5),
     "03  task       0028:-------- 3   1 busy: 32-bit TSS, busy, DPL 0 (the switch to it faults)"},
    {"TaskGateToCode", gate(0x08, 0, 0x85),
     "03  task       0008:-------- 0   1 not a TSS: 32-bit code, DPL 0"},
    {"TaskGateToTheLdt", gate(0x0C, 0, 0x85),
     "03  task       000C:-------- 0   1 names the LDT: a TSS is only ever in the GDT"},
    {"TaskGateToAShortTss", gate(0x30, 0, 0x85),
     "03  task       0030:-------- 0   1 limit 00000020 short of the form's 2B: 16-bit TSS, DPL 0"},
    {"CallGateIsNoIdtGate", gate(0x08, 0x10, 0xEC),
     "03  call32     ----:-------- 3   1 not a gate: the vector faults"},
    {"CodeDescriptor", Descriptor::make(0, 0xFFFF, 0x9A),
     "03  code       ----:-------- 0   1 not a gate: the vector faults"},
    {"ReservedType", Descriptor::make(0, 0xFFFF, 0x88),
     "03  reserved   ----:-------- 0   1 not a gate: the vector faults"},
    {"Empty", Descriptor{}, "03  empty      ----:-------- 0   0 -"},
};

// Takes the parameter through WithParamInterface because Tables already derives from
// testing::Test, which TestWithParam would bring in a second time.
class Gates : public Tables, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gates, RowSaysWhatTheGateLeadsTo) {
    memory.map(kIdt);
    // Vector 3 starts 3 * 8 = 0x18 bytes into the table.
    memory.put(kIdt + 3 * 8, GetParam().entry);
    EXPECT_EQ(row(3), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Gates, ::testing::ValuesIn(kGates), zqtest::RowName{});

TEST_F(Tables, AGateToTheLdtWithoutOneSaysSo) {
    // The LDT's entries stay filled and entry 1 would be valid code, so only this flag can lead to
    // the message.
    view.tables.ldtLoaded = false;
    memory.put(kIdt, gate(0x0F, 0x10, 0x8E));
    EXPECT_EQ(row(0), "00  int32      000F:00000010 0   1 names the LDT, and no LDT is loaded");
}

TEST_F(Tables, TheLimitGivesTheRowsAndACutEntrySaysSo) {
    memory.map(kIdt);
    // The last offset 0x0F covers exactly two gates, which with the header makes three lines.
    view.idtr.limit = 0x0F;
    auto all = lines(zqhost::interruptTableText(view));
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], "VEC KIND       SEL:OFFSET    DPL P SEGMENT");
    // Offsets 0x10 to 0x13 are only half of the third gate, so vector 02 gets a row that says it
    // is cut instead of being decoded.
    view.idtr.limit = 0x13;
    all = lines(zqhost::interruptTableText(view));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3],
              "02  -          ----:-------- -   - cut by IDTR's limit 0013: the vector faults");
}

TEST_F(Tables, ALimitPastTheLastGateEndsWithARowThatSaysSo) {
    memory.map(kIdt);
    view.idtr.limit = 0xFFFF;
    auto all = lines(zqhost::interruptTableText(view));
    // The header, 256 vectors and the closing row make 258 lines, although a limit of 0xFFFF would
    // have room for 8192 gates.
    ASSERT_EQ(all.size(), 258u);
    EXPECT_EQ(all[256].substr(0, 3), "FF ");
    EXPECT_EQ(all[257],
              "--  -          ----:-------- -   - IDTR's limit FFFF runs past vector FF (07FF): "
              "the processor reads no further");
}

TEST_F(Tables, GatesThatCannotBeReadSayWhere) {
    // The first page holds 2 gates of the IDT; the next page is not there.
    view.idtr = {0x5FF0, 0x2F};
    memory.put(0x5FF0, gate(0x08, 0x10, 0x8E));
    // This gate fills the last eight bytes of page 5, so vector 02 starts at 0x6000, in the absent
    // page.
    memory.put(0x5FF8, gate(0x08, 0x20, 0x8F));
    auto all = lines(zqhost::interruptTableText(view));
    // A limit of 0x2F is 48 bytes, six gates, and the header is the seventh line. An unreadable
    // gate does not end the listing.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[2].substr(0, 11), "01  trap32 ");
    EXPECT_EQ(all[3], "02  -          ----:-------- -   - cannot be read (linear 00006000)");
    EXPECT_EQ(all[6], "05  -          ----:-------- -   - cannot be read (linear 00006018)");
    // Nothing mapped at all: every row says so, and nothing is read past the table.
    view.idtr = {0xFFFFFFF8, 0x7FF};
    all = lines(zqhost::interruptTableText(view));
    ASSERT_EQ(all.size(), 257u);
    EXPECT_EQ(all[1], "00  -          ----:-------- -   - cannot be read (linear FFFFFFF8)");
    // The table wraps at 4 GiB, as the processor's linear addresses do.
    EXPECT_EQ(all[2], "01  -          ----:-------- -   - cannot be read (linear 00000000)");
}

TEST_F(Tables, RealModeShowsTheVectorTable) {
    view.mode = CpuMode::real;
    view.idtr = {0, 0x3FF};
    // A real-mode vector is four bytes, offset first: 53 FF 00 F0 is F000:FF53, and 0xF0000 +
    // 0xFF53 is 0xFFF53.
    memory.put(0, std::vector<uint8_t>{0x53, 0xFF, 0x00, 0xF0, 0x10, 0x00, 0x00, 0xC0});
    auto all = lines(zqhost::interruptTableText(view));
    // Two heading lines and 0x400 / 4 = 256 vectors.
    ASSERT_EQ(all.size(), 258u);
    EXPECT_EQ(all[0], "real mode: the interrupt vector table at 00000000, limit 03FF");
    EXPECT_EQ(all[1], "VEC SEG:OFF     LINEAR");
    EXPECT_EQ(all[2], "00  F000:FF53   000FFF53");
    EXPECT_EQ(all[3], "01  C000:0010   000C0010");
    // Room for two vectors. The second starts at 0xFFE + 4 = 0x1002, in page 1, which is absent.
    view.idtr = {0xFFE, 0x7};
    all = lines(zqhost::interruptTableText(view));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3], "01  ----:---- cannot be read (linear 00001002)");
}

TEST_F(Tables, VirtualEightySixModeShowsTheIdtTheProcessorUses) {
    view.mode = CpuMode::virtual8086;
    // The gate is found at 0x0D * 8 in the protected-mode table: a virtual-8086 task's interrupts
    // go through the IDT, not through the vectors at address 0.
    memory.put(kIdt + 0x0D * 8, gate(0x08, 0x4000, 0x8E));
    EXPECT_EQ(row(0x0D), "0D  int32      0008:00004000 0   1 ok: 32-bit code, DPL 0");
}

// A 32-bit TSS whose every field holds its own offset in each byte, bar the T bit and the map.
std::vector<uint8_t> tss32() {
    std::vector<uint8_t> bytes(0x68);
    // Clearing the low two bits gives the four bytes of a field one value: offsets 0x1C to 0x1F
    // hold 1C, so CR3 reads 1C1C1C1C and a wrong offset shows at once.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i & ~3u);
    // The T flag is bit 0 of the word at 0x64. The word at 0x66 is the I/O map's offset, here
    // 0x68, just past the limit.
    bytes[0x64] = 1;
    bytes[0x65] = 0;
    bytes[0x66] = 0x68;
    bytes[0x67] = 0;
    return bytes;
}

TEST_F(Tables, A32BitTssIsEveryField) {
    memory.put(kTss, tss32());
    std::string text = zqhost::taskStateText(view);
    auto all = lines(text);
    // Six lines come before the fields: the header, TR, TYPE, BUSY, BASE and LIMIT. The 32-bit
    // form then has 27 fields.
    ASSERT_EQ(all.size(), 6u + 27u) << text;
    EXPECT_EQ(all[0], "FIELD  OFFSET VALUE");
    EXPECT_EQ(all[1], "TR     -      0020");
    EXPECT_EQ(field(text, "TYPE"), "32-bit TSS");
    // GDT entry 4 is available: TR's own entry (the processor marks it busy) is not busy.
    EXPECT_EQ(field(text, "BUSY"), "0");
    EXPECT_EQ(field(text, "BASE"), "00007000");
    EXPECT_EQ(field(text, "LIMIT"), "00000067");
    EXPECT_EQ(all[6], "LINK   00     0000");
    EXPECT_EQ(field(text, "ESP0"), "04040404");
    EXPECT_EQ(field(text, "SS0"), "0808");
    EXPECT_EQ(field(text, "CR3"), "1C1C1C1C");
    EXPECT_EQ(field(text, "EFLAGS"), "24242424");
    EXPECT_EQ(field(text, "GS"), "5C5C");
    EXPECT_EQ(field(text, "LDT"), "6060");
    EXPECT_EQ(field(text, "T"), "1");
    EXPECT_EQ(field(text, "IOMAP"), "0068");
    // Entry 5 is the busy one. TR's own access byte has not changed, so the new answer comes from
    // the GDT.
    view.tr.selector = 0x28;
    EXPECT_EQ(field(zqhost::taskStateText(view), "BUSY"), "1");
}

TEST_F(Tables, A16BitTssIsItsOwnForm) {
    view.tr = {0x40, 0x7800, 0x2B, 0x83};
    std::vector<uint8_t> bytes(0x2C);
    // Each byte holds its own offset, so the little-endian word at 2 reads 0302.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    memory.put(0x7800, bytes);
    std::string text = zqhost::taskStateText(view);
    EXPECT_EQ(field(text, "TYPE"), "16-bit TSS");
    EXPECT_EQ(field(text, "SP0"), "0302");
    EXPECT_EQ(field(text, "IP"), "0F0E");
    EXPECT_EQ(field(text, "LDT"), "2B2A");
    EXPECT_EQ(field(text, "ESP0"), "(no field)");
    EXPECT_EQ(field(text, "IOMAP"), "(no field)");
    // The 16-bit form has 22 fields, with no CR3, FS, GS, T or I/O map.
    EXPECT_EQ(lines(text).size(), 6u + 22u) << text;
}

TEST_F(Tables, AShortOrUnreadableTssSaysWhichFields) {
    // 0x2F is the last byte of ECX, so ECX is still whole and EDX, at 0x30, is the first field cut
    // off.
    view.tr.limit = 0x2F;
    memory.put(kTss, tss32());
    std::string text = zqhost::taskStateText(view);
    EXPECT_EQ(field(text, "SHORT"),
              "TR's limit 0000002F is short of the 32-bit form's 67: the fields past it cannot "
              "be read");
    EXPECT_EQ(field(text, "EAX"), "28282828");
    EXPECT_EQ(field(text, "ECX"), "2C2C2C2C");
    EXPECT_EQ(field(text, "EDX"), "-------- past TR's limit 0000002F");
    EXPECT_EQ(field(text, "IOMAP"), "---- past TR's limit 0000002F");
    // Across a page that is not there.
    view.tr = {0x20, 0x8FF0, 0x67, 0x8B};
    // These 16 bytes reach the end of page 8. ESP1 at offset 0x0C is the last field inside, while
    // ESP2 at 0x14 falls on 0x9004 in the absent page.
    memory.put(0x8FF0, std::vector<uint8_t>(16, 0x11));
    text = zqhost::taskStateText(view);
    EXPECT_EQ(field(text, "ESP2"), "-------- cannot be read (linear 00009004)");
    EXPECT_EQ(field(text, "ESP1"), "11111111");
    EXPECT_EQ(field(text, "T"), "---- cannot be read (linear 00009054)");
}

TEST_F(Tables, TrNamingNoTssSaysSo) {
    // The processor's type known: the form is its, the entry said to be no TSS.
    view.tr.selector = 0x10;
    std::string text = zqhost::taskStateText(view);
    EXPECT_EQ(field(text, "TYPE"), "32-bit TSS");
    EXPECT_EQ(field(text, "BUSY"), "- GDT entry 2 is data, DPL 0, not a TSS");
    // Not known: no form to read.
    view.tr.access = 0;
    text = zqhost::taskStateText(view);
    EXPECT_EQ(field(text, "TYPE"), "not known: GDT entry 2 is data, DPL 0, not a TSS");
    EXPECT_EQ(field(text, "LINK"), "(no field)");
    // 0x400 / 8 is entry 0x80, which the message gives in hexadecimal beside a decimal count of
    // entries.
    view.tr.selector = 0x400;
    EXPECT_EQ(field(zqhost::taskStateText(view), "BUSY"),
              "- GDT entry 80 is past the GDT's limit (9 entries)");
    // 0x24 has bit 2 set, so it names the LDT although its index, 4, is that of a good task state
    // in the GDT.
    view.tr.selector = 0x24;
    EXPECT_EQ(field(zqhost::taskStateText(view), "BUSY"),
              "- TR names the LDT: a TSS descriptor is only ever in the GDT");
}

TEST_F(Tables, NoTssInUseIsAnError) {
    view.tr.selector = 0;
    EXPECT_THROW(zqhost::taskStateText(view), zqhost::HostError);
    // The selector is made valid again, so the second throw can only come from the mode.
    view.tr.selector = 0x20;
    view.mode = CpuMode::real;
    EXPECT_THROW(zqhost::taskStateText(view), zqhost::HostError);
}

}  // namespace
