// The machine a Debugger builds from a target file, for each plug-in: every section put into
// the machine as described, and the entries the debugger keeps for itself refused.
#include "host/debugger/debugger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/debuggee/targetfile.h"
#include "host/loader/plugin.h"
#include "machine/machine.h"
#include "tests/support/cases.h"

namespace {

using zqhost::InputError;

// A Debugger of the build a test asks for, on the target a test gives.
class DebuggerOfABuild : public ::testing::Test {
  protected:
    virtual int build() const = 0;
    void SetUp() override {
        plugin_ = zqhost::Plugin::open(build() == 16 ? ZQ_PLUGIN16 : ZQ_PLUGIN32);
    }
    std::unique_ptr<zqhost::Debugger> debugger(const std::string& text) {
        return std::make_unique<zqhost::Debugger>(*plugin_,
                                                  zqhost::parseTarget(text, "t.toml", "."));
    }
    std::string setUpError(const std::string& text) {
        try {
            debugger(text);
        } catch (const InputError& e) {
            return e.what();
        }
        return "(accepted)";
    }
    bool build16() const { return build() == 16; }
    std::unique_ptr<zqhost::Plugin> plugin_;
};

class MachineFromTarget : public DebuggerOfABuild, public ::testing::WithParamInterface<int> {
  protected:
    int build() const override { return GetParam(); }
};

// Drive C is the sample's folder, which holds APPS\APP.EXE.
constexpr const char* kTarget = "[drives]\nC = \"" ZQ_TEST_DATA R"(/../targets/sample"
[debugger]
process_handle = 0x5C
code_selector = 0x1F
data_selector = 0x27

[[descriptor]]
selector = 0x8F
base = 0x120000
limit = 0x3FFFFF
access = 0xF3
granular = true
big = true

[[descriptor]]
selector = 0x0C
access = 0x00
base = 0
limit = 0

[[memory]]
address = 0x120000
text = "AB"
size = 0x1800

[[symbol]]
name = "_Counter"
value = 0x1234

[[module]]
name = "APP.EXE"
file = 'C:\APPS\APP.EXE'
segments = [0x8F]
)";

TEST_P(MachineFromTarget, DescriptorsMemoryAndProcessAreInTheMachine) {
    auto d = debugger(kTarget);
    auto& m = zqm::machine();
    const auto& entry = m.ldt().entry(17);
    EXPECT_EQ(entry, zqm::Descriptor::make(0x120000, 0x3FF, 0xF3, true, true));
    EXPECT_EQ(entry.byteLimit(), 0x3FFFFFu);
    // An entry declared with zero bytes is in use all the same.
    EXPECT_TRUE(m.ldt().inUse(1));
    EXPECT_TRUE(m.ldt().entry(1).isEmpty());
    uint8_t bytes[3] = {};
    ASSERT_TRUE(m.memory().read(0x120000, bytes, 3));
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(bytes[1], 'B');
    EXPECT_EQ(bytes[2], 0);
    EXPECT_TRUE(m.memory().isCommitted(0x1217FF));
    EXPECT_FALSE(m.memory().isCommitted(0x122000));
    EXPECT_EQ(m.win32().debuggee(), 0x5Cu);
    EXPECT_EQ(d->pluginCodeSelector(), 0x1F);
    EXPECT_EQ(d->pluginDataSelector(), 0x27);
}

TEST_P(MachineFromTarget, DpmiAllocationsStartAtTheLowestFreeEntryWithTheClientsWidth) {
    auto d = debugger(kTarget);
    zqm::RegisterBlock r;
    r.ax = 0x0000;
    r.cx = 1;
    zqm::machine().interrupt(zqm::vector::kDpmi, r);
    ASSERT_FALSE(r.carry());
    // Entry 1 is the target's, 3 and 4 the plug-in's own.
    EXPECT_EQ(r.ax, 0x0017);
    EXPECT_EQ(zqm::machine().ldt().entry(2).big(), !build16());
}

TEST_P(MachineFromTarget, ExtenderKernelKnowsTheModulesInThe16BitBuild) {
    auto d = debugger(kTarget);
    auto& kernel = zqm::machine().kernel();
    EXPECT_EQ(kernel.extenderLoaded(), build16());
    const auto* app = kernel.moduleNamed("APP.EXE");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->file, "C:\\APPS\\APP.EXE");
    uint16_t module = 0;
    uint8_t segment = 0;
    EXPECT_EQ(kernel.ownerOf(0x8F, module, segment), 0);
    EXPECT_EQ(module, app->handle);
    EXPECT_EQ(segment, 1);
    d.reset();
    auto none = debugger("[debugger]\nextender_kernel = false\n");
    EXPECT_FALSE(zqm::machine().kernel().extenderLoaded());
}

TEST_P(MachineFromTarget, SymbolsReachTheEvaluator) {
    auto d = debugger(kTarget);
    auto& m = zqm::machine();
    // The expression and the result buffer in the debugger's own data, as a plug-in would
    // pass them.
    const char expression[] = "_counter + 1";
    uint32_t exprAt = zqm::kPlatformBase + 0x3000, resultAt = zqm::kPlatformBase + 0x3100;
    m.memory().write(exprAt, expression, sizeof expression);
    uint32_t args[] = {d->guestPointer(0x3000), d->guestPointer(0x3100)};
    uint32_t result = 0;
    ASSERT_TRUE(m.callCode(d->evalFunction(), args, result));
    std::string answer;
    ASSERT_TRUE(m.memory().readString(resultAt, answer));
    EXPECT_NE(answer.find("4661"), std::string::npos) << answer;
}

// A gigabyte of committed memory costs no storage for the pages nothing has written.
TEST_P(MachineFromTarget, AGigabyteOfMemoryIsCommittedWithoutStorage) {
    auto d = debugger("[[memory]]\naddress = 0x10000000\ntext = \"AB\"\nsize = 0x40000000\n");
    auto& memory = zqm::machine().memory();
    EXPECT_TRUE(memory.isCommittedRange(0x10000000, 0x40000000));
    uint8_t bytes[4] = {1, 1, 1, 1};
    ASSERT_TRUE(memory.read(0x4FFFFFFC, bytes, 4));
    EXPECT_EQ(bytes[3], 0);
    ASSERT_TRUE(memory.read(0x10000000, bytes, 3));
    EXPECT_EQ(bytes[1], 'B');
    // The data's page and the debugger's own pages, not 262144 pages.
    EXPECT_LT(memory.storedPages(), 64u);
}

TEST_P(MachineFromTarget, GlobalOwnSelectorsLiveInTheGlobalTable) {
    auto d = debugger("[debugger]\ncode_selector = 0x1B\ndata_selector = 0x23\n");
    EXPECT_EQ(zqm::machine().gdt().entry(3), zqm::Descriptor::make(0, 0xFFFFF, 0xFB, true, true));
    EXPECT_EQ(zqm::machine().gdt().entry(4), zqm::Descriptor::make(0, 0xFFFFF, 0xF3, true, true));
    EXPECT_TRUE(zqm::verr(0x23));
}

// A file's global entries go into the machine's global table, and only there; the plug-in's
// descriptor queries answer for them as for any entry.
TEST_P(MachineFromTarget, GlobalDescriptorsAreInTheMachinesGlobalTable) {
    auto d = debugger(R"([registers]
cs = 0x1B
ss = 0x23
[[global_descriptor]]
selector = 0x1B
base = 0x110000
limit = 0xFFFF
access = 0xFB
big = true
[[global_descriptor]]
selector = 0x20
base = 0x200000
limit = 0x1FFFFF
access = 0xF3
granular = true
available = true
[[descriptor]]
selector = 0x1C
base = 0x300000
limit = 0xFF
access = 0xF3
)");
    auto& m = zqm::machine();
    EXPECT_EQ(m.gdt().entry(3), zqm::Descriptor::make(0x110000, 0xFFFF, 0xFB, false, true));
    EXPECT_EQ(m.gdt().entry(4), zqm::Descriptor::make(0x200000, 0x1FF, 0xF3, true, false, true));
    // The local entry of index 3 is the [[descriptor]], not the global one.
    EXPECT_EQ(m.ldt().entry(3), zqm::Descriptor::make(0x300000, 0xFF, 0xF3));
    EXPECT_FALSE(m.gdt().inUse(5));
    EXPECT_TRUE(zqm::verr(0x23));
    EXPECT_TRUE(zqm::verw(0x23));
    EXPECT_FALSE(zqm::verw(0x1B));
    // The code segment's size comes from its global descriptor too.
    EXPECT_TRUE(d->target().place.code32);
}

// The entries the debugger takes for itself, and the extender's and far heap's in the 16-bit
// build, are placed as beside a live guest: in entries the target leaves free, never over one
// it declares, so that a stop saved from a guest whose LDT is full (Linux sizes it to 8192
// entries and uses 8190 and 8191) opens again.
TEST_P(MachineFromTarget, TheDebuggersEntriesLieWhereTheTargetLeavesRoom) {
    auto d = debugger(R"([[descriptor]]
selector = 0xFFF7
base = 0x110000
limit = 0xFFFF
access = 0xFB
big = true
[[descriptor]]
selector = 0xFFFF
base = 0x120000
limit = 0xFFFF
access = 0xF3
big = true
[[descriptor]]
selector = 0xFFDF
base = 0x130000
limit = 0xFFF
access = 0xF3
)");
    auto& m = zqm::machine();
    EXPECT_EQ(m.ldt().entry(8190), zqm::Descriptor::make(0x110000, 0xFFFF, 0xFB, false, true));
    EXPECT_EQ(m.ldt().entry(8191), zqm::Descriptor::make(0x120000, 0xFFFF, 0xF3, false, true));
    EXPECT_EQ(m.ldt().entry(8187), zqm::Descriptor::make(0x130000, 0xFFF, 0xF3));
    // The highest free entries, from the top down.
    EXPECT_EQ(d->hostDataSelector(), 0xFFEF);
    EXPECT_EQ(d->pluginCodeSelector(), 0xFFD7);
    std::vector<uint16_t> own;
    for (const auto& o : d->ownEntries()) own.push_back(o.selector);
    // Its data and code, the plug-in's code and data.
    std::vector<uint16_t> expected{0xFFCF, 0xFFD7, 0xFFE7, 0xFFEF};
    // The 16-bit build's extender code and the far heap's first segment below them.
    if (build16()) expected = {0xFFBF, 0xFFC7, 0xFFCF, 0xFFD7, 0xFFE7, 0xFFEF};
    EXPECT_EQ(own, expected);
}

// A target that declares every local entry: the debugger's own take global entries from the
// top, beyond the target's gdt_limit, and the plug-in still runs on them.
TEST_P(MachineFromTarget, TheDebuggersEntriesGoToTheGlobalTableWhenTheLocalOneIsFull) {
    std::string text = "[processor]\ngdt_limit = 0x7F\n";
    for (unsigned i = 1; i < zqm::kLdtEntries; ++i)
        text += "[[descriptor]]\nselector = " + std::to_string((i << 3) | 7) +
                "\naccess = 0xF3\nbase = " + std::to_string(i << 12) + "\nlimit = 0xFFF\n";
    auto d = debugger(text + "[debugger]\nextender_kernel = false\n");
    auto& m = zqm::machine();
    for (unsigned i = 1; i < zqm::kLdtEntries; ++i)
        ASSERT_EQ(m.ldt().entry(i), zqm::Descriptor::make(i << 12, 0xFFF, 0xF3)) << i;
    EXPECT_EQ(d->hostDataSelector(), 0xFFFB);
    for (const auto& o : d->ownEntries()) {
        EXPECT_FALSE(zqm::selectorIsLocal(o.selector)) << o.selector;
        EXPECT_GT(o.selector, 0x7F) << o.selector;
    }
    d->start();
    d->finish();
}

INSTANTIATE_TEST_SUITE_P(Builds, MachineFromTarget, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

// Entries the debugger keeps for itself, and its own selectors where they clash.
struct RefusedRow {
    const char* name;
    const char* text;
    const char* error;
};

class RefusedEntries : public DebuggerOfABuild, public zqtest::BuildTable<RefusedRow> {
  protected:
    int build() const override { return buildParam(); }
};

// Every local entry from 1 to 8191 declared, as a text of [[descriptor]] tables.
std::string everyLocalEntry() {
    std::string text;
    for (unsigned i = 1; i < zqm::kLdtEntries; ++i)
        text += "[[descriptor]]\nselector = " + std::to_string((i << 3) | 7) +
                "\naccess = 0xF3\nbase = " + std::to_string(i << 12) + "\nlimit = 0xFFF\n";
    return text;
}

TEST_P(RefusedEntries, EntriesTheDebuggerUsesAreRefused) {
    std::string text = rowParam().text;
    if (size_t at = text.find("@full"); at != std::string::npos)
        text.replace(at, 5, everyLocalEntry());
    EXPECT_EQ(setUpError(text), rowParam().error);
}

const RefusedRow kRefused[] = {
    // The debugger's own entries go where the target leaves room: the top entry is the
    // target's when it declares it.
    {"TheTopEntry", "\n[[descriptor]]\nselector = 0xFFFC\naccess = 0xF3\nbase = 0\nlimit = 0\n",
     "(accepted)"},
    // With every local entry declared they go to the top of the global table, which must lie
    // beyond the target's gdt_limit.
    {"NoEntryLeftBeyondTheGdtLimit", "[processor]\ngdt_limit = 0xFFFF\n@full",
     "t.toml:1: the target's descriptor tables leave no entry free for the debugger's own (it "
     "takes free local entries from 8191 down, then free global ones beyond gdt_limit)"},
    // Where the file gives the plug-in's selector, the message names both lines.
    {"ThePluginsCodeEntry",
     "[[descriptor]]\nselector = 0x1F\naccess = 0xF3\nbase = 0\nlimit = 0\n\n"
     "[debugger]\ncode_selector = 0x1F\n",
     "t.toml:1: selector 0x1F names entry 3, which the debugger itself uses for the plug-in's "
     "code: change code_selector at line 8 or this selector"},
    {"ThePluginsDataEntry",
     "[debugger]\ndata_selector = 0x2C\n\n"
     "[[descriptor]]\nselector = 0x2F\naccess = 0xF3\nbase = 0\nlimit = 0\n",
     "t.toml:4: selector 0x2F names entry 5, which the debugger itself uses for the plug-in's "
     "data: change data_selector at line 2 or this selector"},
    // The plug-in's selectors in the global table hold their entries there.
    {"ThePluginsGlobalCodeEntry",
     "[debugger]\ncode_selector = 0x1B\n\n"
     "[[global_descriptor]]\nselector = 0x18\naccess = 0xF3\nbase = 0\nlimit = 0\n",
     "t.toml:4: selector 0x18 names global entry 3, which the debugger itself uses for the "
     "plug-in's code: change code_selector at line 2 or this selector"},
    {"ThePluginsGlobalDataEntry",
     "[[global_descriptor]]\nselector = 0x23\naccess = 0xF3\nbase = 0\nlimit = 0\n\n"
     "[debugger]\ndata_selector = 0x20\n",
     "t.toml:1: selector 0x23 names global entry 4, which the debugger itself uses for the "
     "plug-in's data: change data_selector at line 8 or this selector"},
    // A local plug-in selector leaves the global entry of its index to the target, and the
    // debugger's own entries at the top of the local table leave the global ones free.
    {"GlobalBesideTheLocalCodeEntry",
     "[debugger]\ncode_selector = 0x1F\n\n"
     "[[global_descriptor]]\nselector = 0x18\naccess = 0xF3\nbase = 0\nlimit = 0\n",
     "(accepted)"},
    {"GlobalAtTheDebuggersLocalDataIndex",
     "[[global_descriptor]]\nselector = 0xFFF8\naccess = 0xF3\nbase = 0\nlimit = 0\n",
     "(accepted)"},
    {"CodeSelectorOnTheDebuggersEntry", "[debugger]\ncode_selector = 0xFFF7\n",
     "t.toml:2: code_selector 0xFFF7 names entry 8190, which is already in use"},
    {"DataSelectorOnTheCodeSelector", "[debugger]\ncode_selector = 0x27\ndata_selector = 0x27\n",
     "t.toml:3: data_selector 0x27 names entry 4, which is already in use"},
    {"CodeSelectorOutsideTheGlobalTable", "[debugger]\ncode_selector = 0x03\n",
     "t.toml:2: code_selector 0x3 is outside the global descriptor table (entries 1 to 8191)"},
};

INSTANTIATE_TEST_SUITE_P(Files, RefusedEntries,
                         ::testing::Combine(::testing::Values(32, 16),
                                            ::testing::ValuesIn(kRefused)),
                         zqtest::BuildRowName{});

}  // namespace
