// Block reads through a selector: bytes in order up to the first that faults, with the fault
// that stopped them, the scratch register given back, and a byte-for-byte agreement with
// one-byte reads through the same selector.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "machine/blockread.h"
#include "machine/machine.h"
#include "tests/support/cases.h"
#include "tests/support/debuggee_pages.h"

namespace {

using zqm::AddressSize;
using zqm::Descriptor;
using zqm::Fault;

// 0x87 >> 3 is 16, bit 2 picks the local table and the low two bits are the RPL. A fault that
// names the selector drops those two bits and carries 0x0084.
constexpr uint16_t kSelector = 0x0087;  // local entry 16, RPL 3

// The machine is one object for the whole process, so each test starts from a reset and then
// places its own descriptor and memory.
class BlockReadTest : public ::testing::Test {
  protected:
    void SetUp() override { zqm::machine().reset(); }
    static void place(const Descriptor& d) {
        zqm::machine().ldt().set(zqm::selectorIndex(kSelector), d);
    }
    // Commits [linear, linear + size) with the byte of each address as its low byte.
    static void fill(uint32_t linear, uint32_t size) {
        // The pages are committed before they are written. As a byte's value follows from its
        // linear address, a test can tell where a byte came from: the one at 0x120010 is 0x10.
        auto& memory = zqm::machine().memory();
        memory.commit(linear, size);
        for (uint32_t i = 0; i < size; ++i) {
            auto b = static_cast<uint8_t>(linear + i);
            memory.write(linear + i, &b, 1);
        }
    }
};

// The fault of an offset outside the segment. Its error code is 0, unlike a failed load of the
// selector, which names the selector.
Fault gp() {
    return Fault{Fault::kGeneralProtection, 0, 0};
}
// Error code 4 is a user-mode read (bit 2 set, bit 1 clear) of a page that is not present (bit 0
// clear). The address is that of the first byte that could not be read.
Fault pf(uint32_t linear) {
    return Fault{Fault::kPageFault, 4, linear};
}

// One block read through a descriptor, what it copies and the fault that stops it.
struct ReadRow {
    const char* name;
    Descriptor descriptor;
    uint32_t offset;
    uint32_t size;
    AddressSize addressSize;
    uint32_t count;
    std::optional<Fault> fault;
    // Left at 0 in rows that copy nothing, where no byte is compared.
    uint32_t firstLinear;  // of the first byte copied
};

class CopiesUpToTheFirstFault : public BlockReadTest,
                                public ::testing::WithParamInterface<ReadRow> {
  protected:
    // Memory: 0x120000-0x121FFF and 0x130000-0x130FFF committed, and the debuggee's top page.
    void SetUp() override {
        // The reset has to come first, or it would take away the memory filled below.
        BlockReadTest::SetUp();
        fill(0x120000, 0x2000);
        fill(0x130000, 0x1000);
        // The last page below 4 GiB, for the row whose linear address wraps: its eight readable
        // bytes lie at 0xFFFFFFF8-0xFFFFFFFF.
        top.fillPage(0xFFFFF000);
    }
    zqtest::DebuggeePages top;
};

TEST_P(CopiesUpToTheFirstFault, AndSaysWhichOne) {
    const ReadRow& c = GetParam();
    place(c.descriptor);
    // One byte more than asked, so that there is a marker to look at even when the whole block is
    // copied.
    std::vector<uint8_t> out(c.size + 1, 0xEE);
    auto read = zqm::readBlockThrough(kSelector, c.offset, out.data(), c.size, c.addressSize);
    EXPECT_EQ(read.count, c.count);
    EXPECT_EQ(read.fault, c.fault);
    for (uint32_t i = 0; i < read.count; ++i)
        ASSERT_EQ(out[i], static_cast<uint8_t>(c.firstLinear + i)) << i;
    // The first byte after those counted is still the marker: nothing was stored past the count.
    EXPECT_EQ(out[read.count], 0xEE);
}

// Each count follows from the first edge met. Limit 0x0FFF from 0xFF0 leaves 0x10 bytes. Base
// 0x121000 plus 0xFF8 leaves 8 bytes before the missing page 0x122000. An expand-down segment is
// valid above its limit, here from 0x1000 up to 0xFFFF with the B bit clear, so 0xFFF8 leaves 8.
// With 16-bit offsets 0x1FFFE is cut to 0xFFFE, which is within the limit, and the fault is
// therefore the missing page at 0x12FFFE.
INSTANTIATE_TEST_SUITE_P(
    Reads, CopiesUpToTheFirstFault,
    ::testing::Values(
        ReadRow{"WithinTheLimit", Descriptor::make(0x120000, 0x1FFF, 0xF3), 0x10, 0x100,
                AddressSize::bits32, 0x100, std::nullopt, 0x120010},
        ReadRow{"TheLimitByteIsTheLastOne", Descriptor::make(0x120000, 0x0FFF, 0xF3), 0xFF0, 0x20,
                AddressSize::bits32, 0x10, gp(), 0x120FF0},
        ReadRow{"APageThatIsNotThere", Descriptor::make(0x121000, 0xFFFFF, 0xF3, false, true),
                0xFF8, 0x10, AddressSize::bits32, 8, pf(0x122000), 0x121FF8},
        ReadRow{"SixteenBitOffsetsWrapTo0", Descriptor::make(0x120000, 0xFFFF, 0xF3), 0x1FFFE, 4,
                AddressSize::bits16, 0, pf(0x12FFFE), 0},
        ReadRow{"ExpandDownOffsetsUpToTheLimitFault",
                Descriptor::make(0x120000, 0x0FFF, 0xF7, false, false), 0xFF0, 0x20,
                AddressSize::bits32, 0, gp(), 0},
        ReadRow{"ExpandDownFromAboveTheLimitToFFFF",
                Descriptor::make(0x120000, 0x0FFF, 0xF7, false, false), 0x1FE0, 0x20,
                AddressSize::bits32, 0x20, std::nullopt, 0x121FE0},
        ReadRow{"ExpandDownEndsAtFFFFWithoutTheBBit",
                Descriptor::make(0x120000 - 0xF000, 0x0FFF, 0xF7, false, false), 0xFFF8, 0x10,
                AddressSize::bits32, 8, gp(), 0x120FF8},
        ReadRow{"NotPresent", Descriptor::make(0x120000, 0xFFFF, 0x73), 0, 4, AddressSize::bits32,
                0, Fault{Fault::kNotPresent, kSelector & 0xFFFC, 0}, 0},
        ReadRow{"ExecuteOnlyCodeCannotBeLoaded", Descriptor::make(0x120000, 0xFFFF, 0xF9), 0, 4,
                AddressSize::bits32, 0, Fault{Fault::kGeneralProtection, kSelector & 0xFFFC, 0}, 0},
        ReadRow{"TheLinearAddressWrapsAt4GiB",
                Descriptor::make(0xFFFFF000, 0xFFFFF, 0xF3, true, true), 0xFF8, 0x10,
                AddressSize::bits32, 8, pf(0), 0xFFFFFFF8}),
    zqtest::RowName{});

TEST_F(BlockReadTest, SixteenBitOffsetsRunOnFromZeroInsideOneRead) {
    place(Descriptor::make(0x120000, 0xFFFF, 0xF3));
    // The whole 64 KiB must be there, as the read takes bytes from both ends of the segment.
    fill(0x120000, 0x10000);
    uint8_t out[8] = {};
    auto read = zqm::readBlockThrough(kSelector, 0xFFFC, out, 8, AddressSize::bits16);
    EXPECT_EQ(read.count, 8u);
    EXPECT_FALSE(read.fault);
    // Offsets FFFC to FFFF, then 0 to 3; the base ends in 00, so each value is the low byte of its
    // offset.
    const uint8_t expected[] = {0xFC, 0xFD, 0xFE, 0xFF, 0, 1, 2, 3};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(expected, expected + 8));
    // With 32-bit offsets the same read stops at the limit.
    read = zqm::readBlockThrough(kSelector, 0xFFFC, out, 8, AddressSize::bits32);
    EXPECT_EQ(read.count, 4u);
    EXPECT_EQ(read.fault, gp());
}

TEST_F(BlockReadTest, TheScratchRegisterComesBackAndOneLineIsLogged) {
    // The limit allows the whole read but just one page is committed, so it stops after 16 of its
    // 32 bytes, at 0x121000.
    place(Descriptor::make(0x120000, 0x1FFF, 0xF3));
    fill(0x120000, 0x1000);
    auto& m = zqm::machine();
    // A state that a read must put back as it was: both the selector and the cleared usable flag
    // are checked afterwards.
    m.processor().fs = zqm::Segment{0x0027, false, {}};
    m.log().startCapture();
    uint8_t out[0x20];
    zqm::readBlockThrough(kSelector, 0xFF0, out, 0x20, AddressSize::bits32);
    // A null selector gives #GP(0000) and no bytes. The call is logged all the same, with a
    // four-digit offset because its address size is 16 bits.
    zqm::readBlockThrough(0x0000, 0, out, 1, AddressSize::bits16);
    m.log().stopCapture();
    EXPECT_EQ(m.processor().fs.selector, 0x0027);
    EXPECT_FALSE(m.processor().fs.usable);
    EXPECT_EQ(m.log().captured(),
              (std::vector<std::string>{"readblock 0087:00000FF0 32 -> 16 #PF(0004) at 00121000",
                                        "readblock 0000:0000 1 -> 0 #GP(0000)"}));
}

// Never-written pages through a selector: the bytes a block read would copy from them, up to a
// written page, a missing one, the limit or the 16-bit wrap, with the register given back.
struct UnwrittenRow {
    const char* name;
    Descriptor descriptor;
    uint32_t offset;
    uint32_t size;
    AddressSize addressSize;
    uint32_t count;
};

// The counts are distances to the first obstacle: from 0x200010 to the written page 0x202000 is
// 0x1FF0, and from 0x203000 to the missing page 0x205000 is 0x2000. In the wrap row offset 0 is
// committed and unwritten too, but the count still ends after offset 0xFFFF, 0x100 bytes on.
const UnwrittenRow kUnwritten[] = {
    // 0x1F0000-0x204FFF committed, 0x202000 written, 0x205000 on not there.
    {"UpToAWrittenPage", Descriptor::make(0x200000, 0xFFFF, 0xF3), 0x10, 0x8000,
     AddressSize::bits32, 0x1FF0},
    {"AWrittenPageHasNone", Descriptor::make(0x200000, 0xFFFF, 0xF3), 0x2000, 0x100,
     AddressSize::bits32, 0},
    {"UpToAMissingPage", Descriptor::make(0x200000, 0xFFFF, 0xF3), 0x3000, 0x8000,
     AddressSize::bits32, 0x2000},
    {"UpToTheLimit", Descriptor::make(0x200000, 0x0FFF, 0xF3), 0x800, 0x8000, AddressSize::bits32,
     0x800},
    {"AtMostTheSizeAsked", Descriptor::make(0x200000, 0xFFFF, 0xF3), 0, 0x123, AddressSize::bits32,
     0x123},
    {"StopsAtTheSixteenBitWrap", Descriptor::make(0x1F0000, 0xFFFF, 0xF3), 0xFF00, 0x8000,
     AddressSize::bits16, 0x100},
    {"ASelectorThatCannotBeLoaded", Descriptor::make(0x200000, 0xFFFF, 0x73), 0, 0x100,
     AddressSize::bits32, 0},
};

class UnwrittenThrough : public BlockReadTest,
                         public ::testing::WithParamInterface<UnwrittenRow> {};

TEST_P(UnwrittenThrough, CountsTheBytesOfPagesNeverWritten) {
    const auto& row = GetParam();
    auto& m = zqm::machine();
    // Committed without fill(), which would write the pages and leave none to count.
    m.memory().commit(0x1F0000, 0x15000);
    uint8_t mark = 1;
    // A single byte is enough to make its page count as written.
    m.memory().write(0x202000, &mark, 1);
    place(row.descriptor);
    m.processor().fs = zqm::Segment{0x0027, false, {}};
    EXPECT_EQ(zqm::unwrittenThrough(kSelector, row.offset, row.size, row.addressSize), row.count);
    EXPECT_EQ(m.processor().fs.selector, 0x0027);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnwrittenThrough, ::testing::ValuesIn(kUnwritten),
                         zqtest::RowName{});

// Pages that are not there through a selector: the bytes a block read would fault on from
// them, up to a page that is there, the limit, the linear top or the 16-bit wrap, with the
// register given back.
const UnwrittenRow kAbsent[] = {
    // 0x1F0000-0x204FFF committed, 0x205000 on not there, and 0x600000 committed again.
    {"APageThatIsThereHasNone", Descriptor::make(0x200000, 0xFFFFF, 0xF3, true), 0x10, 0x8000,
     AddressSize::bits32, 0},
    {"UpToThePageThatIsThere", Descriptor::make(0x200000, 0xFFFFF, 0xF3, true), 0x5000, 0x800000,
     AddressSize::bits32, 0x3FB000},
    {"FromInsideAPage", Descriptor::make(0x200000, 0xFFFFF, 0xF3, true), 0x5678, 0x100,
     AddressSize::bits32, 0x100},
    {"UpToTheLimit", Descriptor::make(0x200000, 0x7FFF, 0xF3), 0x6000, 0x8000, AddressSize::bits32,
     0x2000},
    {"StopsAtTheSixteenBitWrap", Descriptor::make(0x1F6000, 0xFFFF, 0xF3), 0xF000, 0x8000,
     AddressSize::bits16, 0x1000},
    {"StopsAtTheLinearTop", Descriptor::make(0xFFFFF000, 0xFFFFF, 0xF3, true), 0, 0x8000,
     AddressSize::bits32, 0x1000},
    {"ASelectorThatCannotBeLoaded", Descriptor::make(0x200000, 0xFFFFF, 0x73, true), 0x5000, 0x100,
     AddressSize::bits32, 0},
};

class AbsentThrough : public BlockReadTest, public ::testing::WithParamInterface<UnwrittenRow> {};

TEST_P(AbsentThrough, CountsTheBytesOfPagesNotThere) {
    const auto& row = GetParam();
    auto& m = zqm::machine();
    m.memory().commit(0x1F0000, 0x15000);
    m.memory().commit(0x600000, 0x1000);
    place(row.descriptor);
    m.processor().fs = zqm::Segment{0x0027, false, {}};
    uint32_t count = zqm::absentThrough(kSelector, row.offset, row.size, row.addressSize);
    EXPECT_EQ(count, row.count);
    EXPECT_EQ(m.processor().fs.selector, 0x0027);
    // Each byte passed faults, and so does the read of all of them.
    if (count > 0) {
        uint8_t b = 0;
        EXPECT_EQ(
            zqm::readBlockThrough(kSelector, row.offset + count - 1, &b, 1, row.addressSize).count,
            0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AbsentThrough, ::testing::ValuesIn(kAbsent), zqtest::RowName{});

// The bytes of a block read lent in place: the pieces and where they stop, with the register
// given back and one line logged.
struct LendRow {
    const char* name;
    Descriptor descriptor;
    uint32_t offset;
    uint32_t size;
    AddressSize addressSize;
    // Fewer pieces than the bytes need cut the lend short: with one piece, a range over two pages
    // yields its first part.
    size_t capacity;                // pieces offered
    std::vector<uint32_t> lengths;  // of the pieces filled
    uint32_t firstLinear;           // of the first byte lent
};

// Pages committed one by one come as a piece each: from 0x120010 that is 0xFF0 bytes, then 0x1000,
// then the missing page 0x122000. The three pages mapped from one host buffer are joined, so
// 0x140800 up to 0x143000 is a single piece of 0x2800. Where the first byte cannot be lent, no
// piece is filled.
const LendRow kLends[] = {
    // 0x120000-0x121FFF and 0x130000-0x130FFF committed and written, 0x140000-0x142FFF
    // mapped from host storage, 0x150000 supplied by a page source.
    {"APieceForEachPage",
     Descriptor::make(0x120000, 0xFFFF, 0xF3),
     0x10,
     0x3000,
     AddressSize::bits32,
     4,
     {0xFF0, 0x1000},
     0x120010},
    {"AtMostTheSizeAsked",
     Descriptor::make(0x120000, 0xFFFF, 0xF3),
     0xFF0,
     0x20,
     AddressSize::bits32,
     4,
     {0x10, 0x10},
     0x120FF0},
    {"UpToTheLimit",
     Descriptor::make(0x120000, 0x0FFF, 0xF3),
     0xF00,
     0x200,
     AddressSize::bits32,
     4,
     {0x100},
     0x120F00},
    {"AtMostThePiecesOffered",
     Descriptor::make(0x120000, 0xFFFF, 0xF3),
     0x10,
     0x3000,
     AddressSize::bits32,
     1,
     {0xFF0},
     0x120010},
    {"StorageThatRunsOnIsOnePiece",
     Descriptor::make(0x140000, 0xFFFF, 0xF3),
     0x800,
     0x4000,
     AddressSize::bits32,
     4,
     {0x2800},
     0x140800},
    {"NothingBeforeASuppliedPage",
     Descriptor::make(0x150000, 0xFFFF, 0xF3),
     0,
     0x100,
     AddressSize::bits32,
     4,
     {},
     0},
    {"AMissingPageFirst",
     Descriptor::make(0x122000, 0xFFFF, 0xF3),
     0,
     0x100,
     AddressSize::bits32,
     4,
     {},
     0},
    {"StopsAtTheSixteenBitWrap",
     Descriptor::make(0x121000 - 0xFF00, 0xFFFF, 0xF3),
     0xFF00,
     0x200,
     AddressSize::bits16,
     4,
     {0x100},
     0x121000},
    {"ExpandDownAboveTheLimit",
     Descriptor::make(0x120000, 0x0FFF, 0xF7, false, false),
     0x1F00,
     0x200,
     AddressSize::bits32,
     4,
     {0x100},
     0x121F00},
    {"ExpandDownUpToTheLimitNone",
     Descriptor::make(0x120000, 0x0FFF, 0xF7, false, false),
     0x10,
     0x20,
     AddressSize::bits32,
     4,
     {},
     0},
    {"ASelectorThatCannotBeLoaded",
     Descriptor::make(0x120000, 0xFFFF, 0x73),
     0,
     0x100,
     AddressSize::bits32,
     4,
     {},
     0},
};

class LendThrough : public BlockReadTest, public ::testing::WithParamInterface<LendRow> {};

TEST_P(LendThrough, LendsTheBytesWhereTheyLie) {
    const auto& row = GetParam();
    fill(0x120000, 0x2000);
    fill(0x130000, 0x1000);
    std::vector<uint8_t> storage(3 * zqm::kPageSize);
    // Byte i is mapped at 0x140000 + i, whose low byte is the same as that of 0x40000 + i, so the
    // comparison by linear address below holds for host storage too.
    for (size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<uint8_t>(0x40000 + i);
    zqm::machine().memory().mapHost(0x140000, storage.data(), 3 * zqm::kPageSize);
    // A page that can be read but not lent in place: its row expects no pieces.
    zqtest::DebuggeePages supplied;
    supplied.fillPage(0x150000);
    place(row.descriptor);
    auto& m = zqm::machine();
    m.processor().fs = zqm::Segment{0x0027, false, {}};
    std::vector<std::span<const uint8_t>> pieces(row.capacity);
    size_t filled = zqm::lendThrough(kSelector, row.offset, row.size, row.addressSize, pieces);
    EXPECT_EQ(m.processor().fs.selector, 0x0027);
    // An ASSERT, because the loop indexes row.lengths by the number of pieces filled.
    ASSERT_EQ(filled, row.lengths.size());
    // Runs on from piece to piece without a restart, so a gap or an overlap between two pieces
    // shows as a wrong byte.
    uint32_t linear = row.firstLinear;
    for (size_t i = 0; i < filled; ++i) {
        ASSERT_EQ(pieces[i].size(), row.lengths[i]) << i;
        for (uint8_t b : pieces[i]) ASSERT_EQ(b, static_cast<uint8_t>(linear++));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LendThrough, ::testing::ValuesIn(kLends), zqtest::RowName{});

TEST_F(BlockReadTest, ALendIsOneLineOfTheLog) {
    place(Descriptor::make(0x120000, 0x1FFF, 0xF3));
    fill(0x120000, 0x1000);
    auto& m = zqm::machine();
    m.log().startCapture();
    std::span<const uint8_t> pieces[2];
    // The limit reaches further, but the second page is not committed, so 16 of the 32 bytes are
    // lent. The log gives both sizes in decimal.
    zqm::lendThrough(kSelector, 0xFF0, 0x20, AddressSize::bits32, pieces);
    zqm::lendThrough(kSelector, 0x10, 8, AddressSize::bits16, pieces);
    m.log().stopCapture();
    EXPECT_EQ(m.log().captured(),
              (std::vector<std::string>{"lend 0087:00000FF0 32 -> 16", "lend 0087:0010 8 -> 8"}));
}

// Random segments over random pages: a block read gives exactly the bytes that one-byte reads
// give, up to the first offset where a one-byte read faults, and that fault.
TEST_F(BlockReadTest, AgreesWithOneByteReadsOverRandomSegments) {
    // A fixed seed gives the same rounds on each run, so a round named in a failure can be
    // repeated. The order of the draws matters: another pick() in between changes what follows it.
    std::mt19937 random(1234);
    auto pick = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    for (int round = 0; round < 300; ++round) {
        zqm::machine().reset();
        // The base is rarely page aligned, so page edges and segment edges fall at different
        // offsets.
        uint32_t base = 0x00400000 + pick(0x8000);
        // About a quarter of the pages stay missing, which puts page faults in the middle of
        // reads.
        for (uint32_t page = 0; page < 24; ++page)
            if (pick(4) != 0) fill(0x00400000 + page * 0x1000, 0x1000);
        bool expandDown = pick(4) == 0;
        bool big = pick(2) == 0;
        // Limits and offsets go past 0xFFFF, so 16-bit rounds meet both the cut of the starting
        // offset and the wrap inside a read.
        uint32_t limit = pick(0x14000);
        place(Descriptor::make(base, limit, expandDown ? 0xF7 : 0xF3, false, big));
        auto addressSize = pick(2) ? AddressSize::bits16 : AddressSize::bits32;
        uint32_t offset = pick(0x15000);
        // A size of 0 can be drawn: then the loop below does not run, and the read must report no
        // bytes and no fault.
        uint32_t size = pick(0x3000);
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<uint8_t> out(size);
        auto read = zqm::readBlockThrough(kSelector, offset, out.data(), size, addressSize);
        uint32_t mask = addressSize == AddressSize::bits16 ? 0xFFFF : 0xFFFFFFFF;
        uint32_t i = 0;
        for (; i < size; ++i) {
            // The offset is wrapped here by hand: with 16-bit addresses the byte after 0xFFFF is
            // at 0.
            auto one = zqm::readByteThrough(kSelector, (offset + i) & mask, addressSize);
            if (one.fault) {
                EXPECT_EQ(read.fault, one.fault);
                // Leaves i at the number of bytes read before the fault, which is the count the
                // block read must have.
                break;
            }
            // Fails if the block read stopped where a one-byte read still succeeds.
            ASSERT_LT(i, read.count);
            ASSERT_EQ(out[i], one.value) << i;
        }
        EXPECT_EQ(read.count, i);
        if (i == size) {
            EXPECT_FALSE(read.fault);
        }
        // Lent, the same bytes come in place, every one of them: no page here is supplied.
        std::vector<std::span<const uint8_t>> pieces(size / zqm::kPageSize + 2);
        size_t filled = zqm::lendThrough(kSelector, offset, size, addressSize, pieces);
        uint32_t lent = 0;
        for (size_t p = 0; p < filled; ++p) {
            ASSERT_FALSE(pieces[p].empty());
            for (uint8_t b : pieces[p]) {
                // Guards the index into out, and also fails a lend that goes further than the read
                // did.
                ASSERT_LT(lent, read.count);
                ASSERT_EQ(b, out[lent]) << lent;
                ++lent;
            }
        }
        // A block read runs on across the 16-bit wrap; a lend stops there.
        uint32_t beforeWrap = addressSize == AddressSize::bits16
                                  ? std::min(read.count, 0x10000 - (offset & 0xFFFF))
                                  : read.count;
        EXPECT_EQ(lent, beforeWrap);
    }
}

}  // namespace
