#include "host/debugger/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/cases.h"
#include "tests/support/symbol_table.h"

namespace {

using zqm::Descriptor;

constexpr uint16_t kOwnSelector = 0xFFF7;  // an entry of the debugger's own, in its space

// A machine with one segment of each kind the processor tells apart.
class AddressMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& m = zqm::machine();
        m.reset();
        m.ldt().set(1, Descriptor::make(0x1000, 0xFF, 0xF3));                  // 000F expand-up
        m.ldt().set(2, Descriptor::make(0x200000, 0xFFF, 0xF7));               // 0017 expand-down
        m.ldt().set(3, Descriptor::make(0x300000, 0xFFF, 0xF7, false, true));  // 001F, B set
        m.ldt().set(4, Descriptor::make(0x400000, 0xF, 0xF3, true));           // 0027 granular
        m.ldt().set(5, Descriptor::make(0x500000, 0xFF, 0x73));                // 002F not present
        m.ldt().set(6, Descriptor::make(0x47, 0, 0xEC));                       // 0037 a call gate
        m.ldt().set(7, Descriptor::make(0x600000, 0xFFFF, 0xF7));              // 003F no offsets
        m.ldt().set(8, Descriptor::make(0x700000, 0xFF, 0xF9));                // 0047 execute-only
        m.gdt().set(1, Descriptor::make(0, 0xFFFFF, 0x9B, true, true));        // 0008 ring-0 code
        m.ldt().set(zqm::selectorIndex(kOwnSelector), Descriptor::make(0xFF000000, 0xFFFF, 0xF3),
                    true);
        regs.eip = 0x42;
        regs.ds = 0x0F;
        regs.esi = 0x10;
    }
    void TearDown() override { zqm::machine().reset(); }

    zqhost::AddressScope scope() { return zqhost::AddressScope{&regs, &symbols}; }

    zqhost::Registers regs;
    zqhost::SymbolTable symbols =
        zqtest::symbolTable({{"zq_far", 0x1800}, {"$zq", 0x5000}, {"a$b", 0x10}});
};

struct PlaceRow {
    const char* name;
    const char* address;
    bool selector;
    uint32_t offset, base;
    uint64_t first, last;
    bool platform = false;
};

class AddressPlaces : public AddressMachine, public ::testing::WithParamInterface<PlaceRow> {};

TEST_P(AddressPlaces, AreTheSegmentsOffsetsAsTheProcessorChecksThem) {
    const PlaceRow& row = GetParam();
    zqhost::Place p = zqhost::resolveAddress(row.address, scope());
    EXPECT_EQ(p.selector.has_value(), row.selector);
    EXPECT_EQ(p.offset, row.offset);
    EXPECT_EQ(p.base, row.base);
    EXPECT_EQ(p.first, row.first);
    EXPECT_EQ(p.last, row.last);
    EXPECT_EQ(p.view, row.platform ? zqm::View::platform : zqm::View::debuggee);
}

const PlaceRow kPlaces[] = {
    {"ExpandUp", "0F:10", true, 0x10, 0x1000, 0, 0xFF},
    {"ExpandDownUpToSixtyFourKilobytes", "17:0", true, 0, 0x200000, 0x1000, 0xFFFF},
    {"ExpandDownBigUpToFourGigabytes", "1F:zq_far", true, 0x1800, 0x300000, 0x1000, 0xFFFFFFFF},
    {"GranularLimit", "27:0", true, 0, 0x400000, 0, 0xFFFF},
    // An expand-down segment whose limit is its upper bound has no offset at all.
    {"ExpandDownWithoutOffsets", "3F:0", true, 0, 0x600000, 0x10000, 0xFFFF},
    // Neither the readable bit nor the privilege level is looked at.
    {"ExecuteOnlyCode", "47:0", true, 0, 0x700000, 0, 0xFF},
    {"GlobalRingZeroCode", "8:2FF020", true, 0x2FF020, 0, 0, 0xFFFFFFFF},
    {"RegistersOnBothSides", "ds:esi+2", true, 0x12, 0x1000, 0, 0xFF},
    {"ParenthesesAroundTheColon", "(ds):(esi * 2)", true, 0x20, 0x1000, 0, 0xFF},
    // The debugger's own entry reaches its own memory; a linear address never does.
    {"TheDebuggersOwnSelector", "FFF7:0", true, 0, 0xFF000000, 0, 0xFFFF, true},
    {"ALinearAddress", "FF000000", false, 0xFF000000, 0, 0, 0xFFFFFFFF},
    {"ARegisterAlone", "eip + 1", false, 0x43, 0, 0, 0xFFFFFFFF},
    // A name with a $ is a symbol's where the target has it, not gdb's register.
    {"ASymbolBeginningWithADollar", "$zq", false, 0x5000, 0, 0, 0xFFFFFFFF},
    {"ASymbolWithADollarInside", "ds:a$b", true, 0x10, 0x1000, 0, 0xFF},
};

INSTANTIATE_TEST_SUITE_P(Rows, AddressPlaces, ::testing::ValuesIn(kPlaces), zqtest::RowName{});

struct AddressErrorRow {
    const char* name;
    const char* text;
    const char* message;
};

class AddressErrors : public AddressMachine,
                      public ::testing::WithParamInterface<AddressErrorRow> {};

TEST_P(AddressErrors, SayWhatTheSelectorOrTheTextIs) {
    const auto& row = GetParam();
    try {
        zqhost::linearAddress(row.text, scope());
        ADD_FAILURE() << row.text << " resolved";
    } catch (const zqhost::AddressError& e) {
        EXPECT_EQ(std::string(e.what()), row.message);
    }
}

const AddressErrorRow kAddressErrors[] = {
    {"NullSelector", "0:10", "'0:10': 0000 is the null selector"},
    {"LocalEntryZero", "4:10", "'4:10': 0004 is not a selector of the debuggee"},
    {"FreeEntry", "1007:0", "'1007:0': 1007 is not a selector of the debuggee"},
    {"NotPresent", "2F:0", "'2F:0': 002F names a segment that is not present"},
    {"Gate", "37:0",
     "'37:0': 0037 names a system descriptor (a gate, a TSS or an LDT), not a segment"},
    {"WideSelector", "10000:0", "'10000:0': the selector is wider than 16 bits"},
    {"PastTheLimit", "0F:100",
     "'0F:100': the offset 00000100 lies outside the segment (they are 00000000 to 000000FF)"},
    {"ExpandDownAtItsLimit", "17:FFF",
     "'17:FFF': the offset 00000FFF lies outside the segment (they are 00001000 to 0000FFFF)"},
    {"ExpandDownPastSixtyFourKilobytes", "17:10000",
     "'17:10000': the offset 00010000 lies outside the segment (they are 00001000 to "
     "0000FFFF)"},
    {"ExpandDownWithoutOffsets", "3F:10000",
     "'3F:10000': the offset 00010000 lies outside the segment (it has none)"},
    {"UnknownName", "ds:nosuch", "'nosuch': unknown name in the expression"},
    {"MissingOffset", "ds:", "'': a value is missing"},
    {"GdbsStar", "*0x1001E3",
     "'*0x1001E3': gdb's * is not written here: an address is an expression (write "
     "'0x1001E3')"},
    {"GdbsRegisters", "$cs:$pc + 4",
     "'$cs:$pc + 4': registers are named without gdb's $: an address is an expression (write "
     "'cs:eip + 4')"},
    // A breakpoint's linear address is the debuggee's: the debugger's own memory has none.
    {"TheDebuggersOwnSelector", "FFF7:10",
     "'FFF7:10': FFF7 is one of the debugger's own selectors: its memory is not the "
     "debuggee's"},
    // A $ inside a name is the name's own: no hint for it.
    {"UnknownNameWithADollarInside", "ds:x$y", "'x$y': unknown name in the expression"},
    {"GdbsStarAlone", "*",
     "'*': gdb's * is not written here: an address is an expression (write the address "
     "alone)"},
};

INSTANTIATE_TEST_SUITE_P(Rows, AddressErrors, ::testing::ValuesIn(kAddressErrors),
                         zqtest::RowName{});

TEST_F(AddressMachine, RealAndVirtual8086ModeAddressParagraphs) {
    zqhost::AddressScope s = scope();
    s.paragraphs = true;
    // 000F is a paragraph number here, not the descriptor above.
    zqhost::Place p = zqhost::resolveAddress("0F:10", s);
    EXPECT_EQ(p.base, 0xF0u);
    EXPECT_EQ(p.last, 0xFFFFu);
    EXPECT_EQ(p.linear(), 0x100u);
    EXPECT_THROW(zqhost::linearAddress("0F:10000", s), zqhost::AddressError);
}

// A live guest's tables are the guest's: its entries win over the machine's copy, the entries
// it leaves free are the debugger's own or nothing.
TEST_F(AddressMachine, ALiveGuestsTablesComeFirst) {
    std::vector<Descriptor> gdt(3), ldt(3);
    gdt[1] = Descriptor::make(0x00100000, 0xFFFF, 0x93);  // 0008: guest data, not the code above
    ldt[1] = Descriptor::make(0x00800000, 0xFF, 0xF3);    // 000F: the guest's own
    zqhost::AddressScope s = scope();
    s.guestGdt = &gdt;
    s.guestLdt = &ldt;
    EXPECT_EQ(zqhost::linearAddress("8:10", s), 0x00100010u);
    EXPECT_EQ(zqhost::linearAddress("0F:10", s), 0x00800010u);
    EXPECT_EQ(zqhost::resolveAddress("FFF7:0", s).view, zqm::View::platform);
    // The machine's 0017 is not the guest's: the guest leaves it free.
    EXPECT_THROW(zqhost::resolveAddress("17:1000", s), zqhost::AddressError);
}

TEST(AddressText, SplitsAtTheColonOutsideParentheses) {
    auto parts = zqhost::splitAddress(" ds : esi+2 ");
    ASSERT_TRUE(parts.selector);
    EXPECT_EQ(*parts.selector, "ds");
    EXPECT_EQ(parts.offset, "esi+2");
    EXPECT_FALSE(zqhost::splitAddress("eip+5").selector);
    EXPECT_FALSE(zqhost::gdbAddressHint("cs:eip+5"));
}

TEST_F(AddressMachine, FindsSelectorIsAnExpressionNotLookedUp) {
    auto at = zqhost::evaluateSelector("ds + 8", scope());
    EXPECT_EQ(at.selector, 0x17);
    EXPECT_EQ(at.offset, 0u);
    at = zqhost::evaluateSelector("2F:esi", scope());  // not present: the plug-in's rules decide
    EXPECT_EQ(at.selector, 0x2F);
    EXPECT_EQ(at.offset, 0x10u);
    EXPECT_THROW(zqhost::evaluateSelector("10000", scope()), zqhost::AddressError);
}

// The bytes of a range: what lies outside the segment and what is not in memory are -1, the
// debugger's own pages are seen only through its own selector.
TEST_F(AddressMachine, BytesAreWhatTheProcessorReadsThroughThePlace) {
    auto& memory = zqm::machine().memory();
    memory.commit(0x200000, 0x2000);
    const uint8_t zq[] = {'Z', 'Q'};
    memory.write(0x200FFF, zq, 2);  // 17:FFF (refused) and 17:1000
    memory.write(0x201FFF, zq, 1);  // the last byte before a page that is not there
    memory.commit(0xFF000000, 0x1000);
    memory.write(0xFF000000, zq, 2);

    auto bytes = zqhost::placeBytes(zqhost::resolveAddress("17:FFE", scope()), 3);
    EXPECT_EQ(bytes, (std::vector<int>{-1, -1, 'Q'}));
    bytes = zqhost::placeBytes(zqhost::resolveAddress("17:1FFF", scope()), 0x1002);
    ASSERT_EQ(bytes.size(), 0x1002u);
    EXPECT_EQ(bytes[0], 'Z');
    EXPECT_EQ(bytes[1], -1);
    EXPECT_EQ(bytes[0x1001], -1);
    EXPECT_EQ(zqhost::placeBytes(zqhost::resolveAddress("FF000000", scope()), 2),
              (std::vector<int>{-1, -1}));
    EXPECT_EQ(zqhost::placeBytes(zqhost::resolveAddress("FFF7:0", scope()), 2),
              (std::vector<int>{'Z', 'Q'}));
    // A guest's flat selector reaches 0xFF000000 and up as the debuggee's memory too, never
    // the debugger's own pages there.
    memory.commit(0xFFFFF000, 0x1000);
    EXPECT_EQ(zqhost::placeBytes(zqhost::resolveAddress("8:FFFFFFFF", scope()), 1),
              (std::vector<int>{-1}));
}

}  // namespace
