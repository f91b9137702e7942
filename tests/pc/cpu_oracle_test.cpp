// The machine's descriptor instructions against a processor model that is not ours: the test
// guest ran LAR, LSL, VERR and VERW on every selector of its LDT (every RPL) at CPL 0 and at CPL 3
// inside qemu-system-i386 and stored the answers; the machine, given the same descriptor bytes
// through zqhost's live target, must answer the same.
#include <gtest/gtest.h>

#include <cstring>

#include "host/live/livetarget.h"
#include "machine/machine.h"
#include "tests/support/qemu_guest.h"

namespace {

struct Record {
    uint32_t lar32, lsl32;
    uint16_t lar16, lsl16;
    uint32_t flags;  // ZF of LAR32, LSL32, LAR16, LSL16, VERR, VERW in bits 0-5
};
static_assert(sizeof(Record) == 16);

constexpr uint32_t kUntouched = 0xDEADBEEF;

TEST(ProcessorOracle, LarLslVerrAndVerwAnswerAsQemuDoesAtCpl0AndCpl3) {
    if (!zqtest::QemuGuest::available()) GTEST_SKIP() << zqtest::QemuGuest::why();
    zqtest::QemuGuest pc;
    ASSERT_TRUE(pc.ready());
    auto live = zqhost::LiveTarget::attach(pc.address());
    constexpr unsigned kEntries = zqtest::guest::kLdtEntries;
    ASSERT_EQ(live->ldt().size(), kEntries);
    std::vector<Record> records(2 * 4 * kEntries);
    ASSERT_TRUE(live->readLinear(zqtest::guest::kResults, records.data(),
                                 static_cast<uint32_t>(records.size() * sizeof(Record))));

    auto& m = zqm::machine();
    m.reset();
    live->install(m);
    for (unsigned pass = 0; pass < 2; ++pass) {
        unsigned cpl = pass == 0 ? 0 : 3;
        m.processor().setPrivilege(cpl);
        for (unsigned rpl = 0; rpl < 4; ++rpl) {
            for (unsigned entry = 0; entry < kEntries; ++entry) {
                const Record& q = records[(pass * 4 + rpl) * kEntries + entry];
                uint16_t selector = static_cast<uint16_t>(entry << 3 | 4 | rpl);
                SCOPED_TRACE(testing::Message()
                             << "CPL " << cpl << " selector 0x" << std::hex << selector
                             << " access 0x" << int(live->ldt()[entry].access()));
                uint32_t lar32 = kUntouched, lsl32 = kUntouched;
                uint16_t lar16 = kUntouched & 0xFFFF, lsl16 = kUntouched & 0xFFFF;
                EXPECT_EQ(zqm::lar32(selector, lar32), (q.flags & 1) != 0);
                EXPECT_EQ(zqm::lsl32(selector, lsl32), (q.flags & 2) != 0);
                EXPECT_EQ(zqm::lar16(selector, lar16), (q.flags & 4) != 0);
                EXPECT_EQ(zqm::lsl16(selector, lsl16), (q.flags & 8) != 0);
                EXPECT_EQ(zqm::verr(selector), (q.flags & 16) != 0);
                EXPECT_EQ(zqm::verw(selector), (q.flags & 32) != 0);
                // QEMU clears bits 19:16 of LAR's answer, where the processor passes the limit
                // bits through: those four bits are compared masked.
                EXPECT_EQ(lar32 & ~0x000F0000u, q.lar32 & ~0x000F0000u);
                EXPECT_EQ(lsl32, q.lsl32);
                EXPECT_EQ(lar16, q.lar16);
                EXPECT_EQ(lsl16, q.lsl16);
            }
        }
    }
    m.processor().setPrivilege(zqm::kClientPrivilege);
    m.reset();
}

}  // namespace
