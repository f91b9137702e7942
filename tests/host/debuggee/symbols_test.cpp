// The symbol table: a name looked up without regard to case (a global one first, then in the
// order given), an address named by the nearest symbol at or below it within its reach, and
// the one an address with several symbols is given.
#include "host/debuggee/symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cases.h"

namespace {

using zqhost::Symbol;
using zqhost::SymbolKind;

Symbol symbol(const char* name, uint32_t value, uint64_t reach, SymbolKind kind = SymbolKind::Code,
              bool global = true) {
    Symbol s;
    s.name = name;
    s.value = value;
    s.reach = reach;
    s.kind = kind;
    s.global = global;
    return s;
}

// Two files, as two --symbols give them: a kernel's map and a program's.
const zqhost::SymbolTable& table() {
    static const zqhost::SymbolTable t = [] {
        std::vector<zqhost::SymbolFile> files(2);
        files[0].name = "System.map";
        files[0].symbols = {
            symbol("_stext", 0xC1000000, 0xC1000040),
            symbol("startup_32", 0xC1000000, 0xC1000040),
            symbol("__startup_data", 0xC1000000, 0xC1000040, SymbolKind::Data),
            symbol("do_idle", 0xC1000040, 0xC1000100),
            symbol("cpumask_weight", 0xC1000100, 0xC1000110, SymbolKind::Code, false),
            symbol("cpumask_weight", 0xC1000200, 0xC1000210, SymbolKind::Code, false),
            symbol("jiffies", 0xC1800000, 0xC1800004, SymbolKind::Data),
            symbol("phys_startup_32", 0x01000000, 0x01000001, SymbolKind::Value),
        };
        files[1].name = "init";
        files[1].symbols = {
            symbol("main", 0x08049000, 0x08049050),
            symbol("cpumask_weight", 0x08049100, 0x08049110),
            symbol("Spin", 0x08049200, 0x08049210),
        };
        return zqhost::SymbolTable(std::move(files));
    }();
    return t;
}

struct AddressRow {
    const char* name;
    uint32_t address;
    const char* expected;  // nameOf's text
};

class SymbolAddresses : public ::testing::TestWithParam<AddressRow> {};

TEST_P(SymbolAddresses, AreNamedByTheNearestSymbolAtOrBelowWithinItsReach) {
    EXPECT_EQ(table().nameOf(GetParam().address), GetParam().expected);
}

const AddressRow kAddressRows[] = {
    {"AFunctionsOwnAddress", 0xC1000040, "do_idle"},
    {"InsideAFunction", 0xC100005A, "do_idle+0x1A"},
    {"ItsLastByte", 0xC10000FF, "do_idle+0xBF"},
    {"PastItsReach", 0xC1000110, ""},
    {"BelowEverySymbol", 0x00001000, ""},
    {"AboveEverySymbol", 0xFFFFF000, ""},
    // Code before data, then fewer leading underscores, then the first given.
    {"AnAddressWithAliases", 0xC1000000, "startup_32"},
    {"AValueNamesNothing", 0x01000000, ""},
    {"TheSecondFilesSymbols", 0x08049204, "Spin+0x4"},
    {"OneOfTwoLocalsOfAName", 0xC1000204, "cpumask_weight+0x4"},
};

INSTANTIATE_TEST_SUITE_P(Rows, SymbolAddresses, ::testing::ValuesIn(kAddressRows),
                         zqtest::RowName{});

struct NameRow {
    const char* name;
    const char* lookedUp;
    std::vector<uint32_t> values;  // named's, in its order
};

class SymbolNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(SymbolNames, AreFoundWithoutRegardToCaseGlobalOnesFirst) {
    std::vector<uint32_t> values;
    for (const Symbol* s : table().named(GetParam().lookedUp)) values.push_back(s->value);
    EXPECT_EQ(values, GetParam().values);
    const Symbol* first = table().find(GetParam().lookedUp);
    EXPECT_EQ(first ? std::vector<uint32_t>{first->value} : std::vector<uint32_t>{},
              std::vector<uint32_t>(values.begin(), values.begin() + (values.empty() ? 0 : 1)));
}

const NameRow kNameRows[] = {
    {"AsGiven", "do_idle", {0xC1000040}},
    {"InAnotherCase", "SPIN", {0x08049200}},
    {"AValue", "phys_startup_32", {0x01000000}},
    // The program's global one first, then the kernel's locals in their file's order.
    {"AGlobalBeforeLocals", "cpumask_weight", {0x08049100, 0xC1000100, 0xC1000200}},
    {"Unknown", "do_idl", {}},
    {"APrefixIsNoName", "do", {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, SymbolNames, ::testing::ValuesIn(kNameRows), zqtest::RowName{});

TEST(SymbolTable, SaysWhichFileASymbolComesFrom) {
    EXPECT_EQ(table().fileName(*table().find("jiffies")), "System.map");
    EXPECT_EQ(table().fileName(*table().find("main")), "init");
    EXPECT_EQ(table().size(), 11u);
}

TEST(SymbolTable, AnEmptyOneNamesNothing) {
    zqhost::SymbolTable empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.at(0), nullptr);
    EXPECT_EQ(empty.find("main"), nullptr);
    EXPECT_EQ(empty.nameOf(0xC1000000), "");
}

}  // namespace
