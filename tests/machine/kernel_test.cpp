// The extender's kernel imports and the owner service of "DXH.EXE", called the way a 16-bit
// client calls them: far pointers into its own data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/machine.h"
#include "tests/support/cases.h"

namespace {

using zqm::Descriptor;

constexpr uint16_t kData = 0x004F;  // the client's data: entry 9, base 0x200000
constexpr uint32_t kDataBase = 0x00200000;
// Both selectors name local-table entries at privilege 3: 0x57 is entry 10 times 8 plus the low
// bits 7, just as 0x4F is entry 9 times 8 plus 7.
constexpr uint16_t kReadOnly = 0x0057;  // entry 10: read-only data over the same memory

uint32_t far(uint16_t offset) {
    return zqm::makeFar(kData, offset);
}

// Writes by linear address, so no descriptor is consulted and setup cannot fail on access rights.
// The extra byte is the terminator, without which a shorter text would run on into what an earlier
// call left there.
void putText(uint16_t offset, const char* text) {
    zqm::machine().memory().write(kDataBase + offset, text,
                                  static_cast<uint32_t>(std::strlen(text) + 1));
}

std::string textAt(uint16_t offset) {
    std::string out;
    zqm::machine().memory().readString(kDataBase + offset, out);
    return out;
}

class KernelTest : public ::testing::Test {
  protected:
    // The machine is one shared object, so the reset has to come first: it drops what the previous
    // test left, and everything set up below would be lost if it ran later.
    void SetUp() override {
        auto& m = zqm::machine();
        m.reset();
        m.memory().commit(kDataBase, 0x10000);
        // Both descriptors have limit 0xFFFF, which covers exactly the 0x10000 bytes committed.
        // Access byte 0xF3 is present, privilege 3, writable data; 0xF1 differs only in the
        // writable bit.
        m.ldt().set(zqm::selectorIndex(kData), Descriptor::make(kDataBase, 0xFFFF, 0xF3));
        m.ldt().set(zqm::selectorIndex(kReadOnly), Descriptor::make(kDataBase, 0xFFFF, 0xF1));
        // The position in the selector list gives the segment number, counted from 1: 0x0087 is
        // segment 1, 0x008F segment 2 and 0x0097 segment 3.
        app_ = m.kernel().addModule("APP.EXE", "C:\\APPS\\APP.EXE", {0x0087, 0x008F, 0x0097});
        helper_ = m.kernel().addModule("HELPER.DLL", "C:\\APPS\\HELPER.DLL", {0x00A7});
    }

    // The owner service as a client calls it: selector, then far pointers to a word and a
    // byte.
    static uint32_t owner(uint16_t selector, uint16_t& module, uint8_t& segment) {
        uint32_t result = 0;
        // Marker values go in first, so a caller can tell an output the service left alone from
        // one it wrote; 0 would be a poor marker because it could pass for an answer.
        uint16_t unsetModule = 0xEEEE;
        uint8_t unsetSegment = 0xEE;
        zqm::machine().memory().write(kDataBase + 0x100, &unsetModule, 2);
        zqm::machine().memory().write(kDataBase + 0x102, &unsetSegment, 1);
        uint32_t args[] = {selector, far(0x100), far(0x102)};
        // Whether code was found at the address is separate from what the service answered, which
        // goes to the caller in result. This is EXPECT because ASSERT returns without a value and
        // cannot be used in a function returning one.
        EXPECT_TRUE(
            zqm::machine().callCode(zqm::machine().kernel().ownerServiceAddress(), args, result));
        zqm::machine().memory().read(kDataBase + 0x100, &module, 2);
        zqm::machine().memory().read(kDataBase + 0x102, &segment, 1);
        return result;
    }

    uint16_t app_ = 0, helper_ = 0;
};

TEST_F(KernelTest, ImportsAreBoundByOrdinal) {
    EXPECT_EQ(zqm::kernelExport(47), reinterpret_cast<void*>(&zqm::GetModuleHandle));
    EXPECT_EQ(zqm::kernelExport(49), reinterpret_cast<void*>(&zqm::GetModuleFileName));
    EXPECT_EQ(zqm::kernelExport(50), reinterpret_cast<void*>(&zqm::GetProcAddress));
    EXPECT_EQ(zqm::kernelExport(169), reinterpret_cast<void*>(&zqm::GetFreeSpace));
    EXPECT_EQ(zqm::kernelExport(48), nullptr);
}

TEST_F(KernelTest, ModuleHandlesByNameInAnyCaseWithOrWithoutExtension) {
    EXPECT_NE(app_, helper_);
    EXPECT_NE(app_, 0);
    for (const char* name : {"APP.EXE", "app.exe", "App"}) {
        putText(0x10, name);
        EXPECT_EQ(zqm::GetModuleHandle(far(0x10)), app_) << name;
    }
    putText(0x10, "NONE.DLL");
    EXPECT_EQ(zqm::GetModuleHandle(far(0x10)), 0);
    // A name the kernel cannot reach.
    EXPECT_EQ(zqm::GetModuleHandle(zqm::makeFar(0x00BF, 0)), 0);
}

TEST_F(KernelTest, ExtenderModuleAnswersOnlyOnceLoaded) {
    putText(0x10, "DXH.EXE");
    EXPECT_EQ(zqm::GetModuleHandle(far(0x10)), 0);
    ASSERT_TRUE(zqm::machine().kernel().loadExtenderModule());
    uint16_t dxh = zqm::GetModuleHandle(far(0x10));
    EXPECT_NE(dxh, 0);
    // A name pointer with selector 0 carries an ordinal in its offset, so this asks for export 43
    // and not for a string.
    uint32_t service = zqm::GetProcAddress(dxh, zqm::makeFar(0, 43));
    EXPECT_EQ(service, zqm::machine().kernel().ownerServiceAddress());
    EXPECT_TRUE(zqm::machine().hasCode(service));
    // Its code segment comes from the top of the table.
    EXPECT_EQ(zqm::farSelector(service), zqm::localSelector(zqm::kLdtEntries - 1));
    // Nothing else is exported.
    EXPECT_EQ(zqm::GetProcAddress(dxh, zqm::makeFar(0, 42)), 0u);
    putText(0x20, "OWNER");
    EXPECT_EQ(zqm::GetProcAddress(dxh, far(0x20)), 0u);
    // The ordinal belongs to the extender module alone: the same 43 asked of the application finds
    // nothing.
    EXPECT_EQ(zqm::GetProcAddress(app_, zqm::makeFar(0, 43)), 0u);
}

// The owner the service finds for a selector: one of the two modules, or none.
struct OwnerRow {
    // Rows are built before SetUp has registered the modules, so they can't hold handles; the test
    // turns this value into app_ or helper_ when it runs.
    enum Module { none, app, helper };
    const char* name;
    uint16_t selector;
    Module module;
    uint8_t segment;
};

class OwnerService : public KernelTest, public ::testing::WithParamInterface<OwnerRow> {};

TEST_P(OwnerService, MatchesWithBit3ClearedOnBothSides) {
    ASSERT_TRUE(zqm::machine().kernel().loadExtenderModule());
    const OwnerRow& row = GetParam();
    uint16_t module = 0;
    uint8_t segment = 0;
    uint32_t result = owner(row.selector, module, segment);
    if (row.module == OwnerRow::none) {
        // Failure is judged by the low word alone, while success below requires all 32 bits to be
        // 0. The markers from owner() must also survive, so a failed lookup may not write either
        // output.
        EXPECT_NE(result & 0xFFFF, 0u);
        EXPECT_EQ(module, 0xEEEE);
        EXPECT_EQ(segment, 0xEE);
    } else {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(module, row.module == OwnerRow::app ? app_ : helper_);
        EXPECT_EQ(segment, row.segment);
    }
}

// 0x008F is the odd partner of 0x0087 and so reads as segment 1, never as segment 2; the same
// goes for 0x009F and segment 3 (0x0097).
INSTANTIATE_TEST_SUITE_P(Selectors, OwnerService,
                         ::testing::Values(OwnerRow{"App0087", 0x0087, OwnerRow::app, 1},
                                           OwnerRow{"App008F", 0x008F, OwnerRow::app, 1},
                                           OwnerRow{"App0097", 0x0097, OwnerRow::app, 3},
                                           OwnerRow{"App009F", 0x009F, OwnerRow::app, 3},
                                           OwnerRow{"Helper00A7", 0x00A7, OwnerRow::helper, 1},
                                           OwnerRow{"Helper00AF", 0x00AF, OwnerRow::helper, 1},
                                           OwnerRow{"None0084", 0x0084, OwnerRow::none, 0},
                                           OwnerRow{"None00B7", 0x00B7, OwnerRow::none, 0},
                                           // The privilege bits are part of the comparison.
                                           OwnerRow{"NoneRpl0Of00A7", 0x00A4, OwnerRow::none, 0}),
                         zqtest::RowName{});

TEST_F(KernelTest, OwnerServiceWritesOnlyThroughWritablePointers) {
    ASSERT_TRUE(zqm::machine().kernel().loadExtenderModule());
    uint32_t result = 0;
    // The selector has an owner and the segment pointer is writable, so the read-only module
    // pointer is the one thing that can make this call fail. It aliases the same memory, so the
    // address itself is valid.
    uint32_t args[] = {0x0087, zqm::makeFar(kReadOnly, 0x100), far(0x102)};
    ASSERT_TRUE(
        zqm::machine().callCode(zqm::machine().kernel().ownerServiceAddress(), args, result));
    EXPECT_NE(result & 0xFFFF, 0u);
}

TEST_F(KernelTest, ModuleFileNameIsTruncatedAndAlwaysTerminated) {
    // The 24 filler characters outrun the 15-character path, so a missing terminator would show up
    // as trailing X's in the text read back.
    putText(0x40, "XXXXXXXXXXXXXXXXXXXXXXXX");
    EXPECT_EQ(zqm::GetModuleFileName(app_, far(0x40), 60), 15);
    EXPECT_EQ(textAt(0x40), "C:\\APPS\\APP.EXE");
    // The size counts the terminator and the result does not: size 5 leaves room for 4 characters
    // and the zero. The longer path from the previous call is still in the buffer, so this also
    // shows that the cut text is terminated.
    EXPECT_EQ(zqm::GetModuleFileName(app_, far(0x40), 5), 4);
    EXPECT_EQ(textAt(0x40), "C:\\A");
    // An unknown module leaves the buffer alone.
    putText(0x40, "untouched");
    EXPECT_EQ(zqm::GetModuleFileName(0x0999, far(0x40), 60), 0);
    EXPECT_EQ(textAt(0x40), "untouched");
    // With size 0 there is no room even for the terminator, so nothing may be written.
    EXPECT_EQ(zqm::GetModuleFileName(app_, far(0x40), 0), 0);
    EXPECT_EQ(textAt(0x40), "untouched");
}

TEST_F(KernelTest, FreeSpaceIsWhatTheFarHeapHasLeft) {
    uint32_t before = zqm::GetFreeSpace(0x1000);
    EXPECT_EQ(before, zqm::machine().heap().freeBytes());
    ASSERT_NE(zqm::machine().heap().allocate(0x100).host, nullptr);
    // The drop is exactly the 0x100 bytes requested, so an allocation of this size may not charge
    // rounding or bookkeeping to the free count.
    EXPECT_EQ(zqm::GetFreeSpace(0x1000), before - 0x100);
}

TEST_F(KernelTest, CallsAreLogged) {
    auto& m = zqm::machine();
    ASSERT_TRUE(m.kernel().loadExtenderModule());
    putText(0x10, "DXH.EXE");
    // Capture starts after the extender is loaded and the name is in place, so that only the four
    // client calls can appear in the log.
    m.log().startCapture();
    uint16_t dxh = zqm::GetModuleHandle(far(0x10));
    uint32_t service = zqm::GetProcAddress(dxh, zqm::makeFar(0, 43));
    uint16_t module = 0;
    uint8_t segment = 0;
    owner(0x0097, module, segment);
    // The handle comes from the owner call before it, so the expected last line, which prints
    // app_, also depends on that lookup having succeeded.
    zqm::GetModuleFileName(module, far(0x40), 60);
    m.log().stopCapture();
    char serviceText[16];
    std::snprintf(serviceText, sizeof serviceText, "%04X:0000", zqm::farSelector(service));
    char line[4][96];
    std::snprintf(line[0], sizeof line[0], "KERNEL.47 GetModuleHandle(\"DXH.EXE\") -> %04X", dxh);
    std::snprintf(line[1], sizeof line[1], "KERNEL.50 GetProcAddress(%04X, 0000:002B) -> %s", dxh,
                  serviceText);
    std::snprintf(line[2], sizeof line[2], "DXH.43 owner(0097) -> 0000 module %04X segment 3",
                  app_);
    std::snprintf(line[3], sizeof line[3], "KERNEL.49 GetModuleFileName(%04X, 004F:0040, 60) -> 15",
                  app_);
    // Comparing the whole list fixes the order as well as the text, and an extra logged line fails
    // the test too.
    EXPECT_EQ(m.log().captured(), (std::vector<std::string>{line[0], line[1], line[2], line[3]}));
}

}  // namespace
