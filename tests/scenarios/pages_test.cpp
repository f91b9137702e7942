// `print pages` and `translate` through zqhost on target files that keep page tables
// ([[page_table]]), both plug-ins: the runs and their columns, a range and a segment's range,
// the walk level by level, the rows of a bad guest's tables (reserved bits, a table that maps
// itself, a table that is not kept, 4 GiB of pages all present), no paging, and the failures:
// tables that cannot be read (status 5), arguments and [[page_table]]s that do not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Little-endian 32-bit entries into a byte string at `at`.
void put(std::string& bytes, size_t at, uint32_t value) {
    // The string grows with zero bytes when the entry ends past it, so gaps read as not-present
    // entries.
    if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
    std::memcpy(bytes.data() + at, &value, 4);
}

// Two-level tables from physical 1000: the directory maps 00000000-003FFFFF through the page
// table at 2000 (pages 0-15 at 00100000 on, writable, accessed and dirty; page 16 read-only and
// supervisor at 00500000), 00400000 as a global 4 MiB page at 00800000, 00800000 a 4 MiB page with
// reserved bit 21, 00C00000 through a page table at 9000 that the file does not keep, and C0000000
// the directory itself.
std::string twoLevelTables() {
    // Offset 0 stands for physical 1000, where the test loads the bytes, so offset 0x1000 is the
    // page table at 2000. Entries not put below stay zero, and such pages get no row in the map.
    std::string t(0x2000, '\0');
    put(t, 0x000, 0x2007);
    // 0x183 sets present, writable, bit 7 (page size) and bit 8 (global). Bit 7 counts only with
    // CR4.PSE on; the WithoutPse row reads this same entry as naming a page table at 00800000.
    put(t, 0x004, 0x00800000 | 0x183);
    // The value comes to 00E00083. Read as a 4 MiB page it has bit 21 set, which is reserved; read
    // as a plain page entry through the directory's own mapping it gives frame 00E00000 with bit 7
    // as PAT, hence the C0002000 row of WholeMap.
    put(t, 0x008, 0x00C00000 | 0x200000 | 0x83);
    // The file covers physical 1000 to 2FFF, so a table at 9000 lies outside it.
    put(t, 0x00C, 0x9001);
    // Entry 0x300 covers linear C0000000 (0x300 << 22). As it points back at 1000, the directory
    // also serves as a page table there: page C0000000 + n * 0x1000 maps whatever directory entry
    // n names, and C0300000 is the directory itself.
    put(t, 0x300 * 4, 0x1003);
    // 0x67 is present, writable, user, accessed and dirty. The frames follow one another with
    // equal bits, so the sixteen pages must print as a single run of 0x10000 bytes.
    for (uint32_t i = 0; i < 16; ++i) put(t, 0x1000 + i * 4, (0x100000 + i * 0x1000) | 0x67);
    // Other bits and another frame end the run before it. The entry after this one, at physical
    // 2044, stays zero and is where `translate 0x11000` stops.
    put(t, 0x1000 + 16 * 4, 0x500000 | 0x1);
    return t;
}

// 4 GiB of 4 KiB pages, all present, one to one: a directory at 1000 and 1024 tables after it.
std::string everyPage() {
    // One directory page and 1024 table pages, a little over 4 MiB, sized at once so that no put
    // has to grow the string.
    std::string t(0x1000 * 1025, '\0');
    for (uint32_t i = 0; i < 1024; ++i) {
        // Table i is at physical 2000 + i * 0x1000, which is offset 0x1000 + i * 0x1000 in the
        // string; the two differ by the load address 1000.
        put(t, i * 4, (0x2000 + i * 0x1000) | 0x3);
        // The frame equals the linear address: i = 1 and j = 2 give 00402000. The pages therefore
        // join into one run whose size, 100000000, needs more than 32 bits.
        for (uint32_t j = 0; j < 1024; ++j)
            put(t, 0x1000 + i * 0x1000 + j * 4, ((i << 22) | (j << 12)) | 0x3);
    }
    return t;
}

const char* const kHeader =
    "LINEAR            PHYSICAL   SIZE     PAGE W U NX G PWT PCD PAT A D NOTE\n";

// One script with the target it runs on and what must come back; each row runs once per build.
struct PagesCase {
    const char* name;
    // Pasted straight under the [processor] header, so it must be whole lines, each ending in a
    // newline.
    const char* processor;    // the [processor] table's keys
    // A function rather than the bytes, so that the tables are built when a row runs and not while
    // kCases is initialised.
    std::string (*tables)();  // null: no [[page_table]]
    const char* script;
    int status;
    // For a failure only the beginning of the error is compared, so a row may leave its tail open,
    // as AddressThatDoesNotEvaluate does.
    std::string out;  // the whole output, or with status != 0 what the error says
};

// Ranges are cut to the byte: in Range, F800 + 400100 ends before 0040F900, so the first row
// starts in mid-page at physical 10F800 and the last is F900 long. SegmentRange takes base 3000
// and limit 1FFF, giving 3000 to 4FFF. Failures to evaluate or to read memory end with status 5,
// arguments that do not parse with status 2.
const PagesCase kCases[] = {
    {"WholeMap", "cr0 = 0x80000011\ncr3 = 0x1000\ncr4 = 0x10\n", twoLevelTables, "print pages\n", 0,
     std::string(kHeader) +
         "00000000-0000FFFF 0000100000 00010000 4K   1 1 -  0 0   0   0   1 1 -\n"
         "00010000-00010FFF 0000500000 00001000 4K   0 0 -  0 0   0   0   0 0 -\n"
         "00400000-007FFFFF 0000800000 00400000 4M   1 0 -  1 0   0   0   0 0 -\n"
         "00800000-00BFFFFF -          00400000 -    - - -  - -   -   -   - - reserved bits "
         "200000 set in the PDE at 0000001008: the processor faults\n"
         "00C00000-00FFFFFF -          00400000 -    - - -  - -   -   -   - - the page table at "
         "0000009000 cannot be read\n"
         "C0000000-C0000FFF 0000002000 00001000 4K   1 0 -  0 0   0   0   0 0 the page tables (the "
         "directory maps itself)\n"
         "C0001000-C0001FFF 0000800000 00001000 4K   1 0 -  1 0   0   1   0 0 the page tables (the "
         "directory maps itself)\n"
         "C0002000-C0002FFF 0000E00000 00001000 4K   1 0 -  0 0   0   1   0 0 the page tables (the "
         "directory maps itself)\n"
         "C0003000-C0003FFF 0000009000 00001000 4K   0 0 -  0 0   0   0   0 0 the page tables (the "
         "directory maps itself)\n"
         "C0300000-C0300FFF 0000001000 00001000 4K   1 0 -  0 0   0   0   0 0 the page tables (the "
         "directory maps itself)\n"},
    {"Range", "cr0 = 0x80000011\ncr3 = 0x1000\ncr4 = 0x10\n", twoLevelTables,
     "print pages 0xF800 0x400100\n", 0,
     std::string(kHeader) +
         "0000F800-0000FFFF 000010F800 00000800 4K   1 1 -  0 0   0   0   1 1 -\n"
         "00010000-00010FFF 0000500000 00001000 4K   0 0 -  0 0   0   0   0 0 -\n"
         "00400000-0040F8FF 0000800000 0000F900 4M   1 0 -  1 0   0   0   0 0 -\n"},
    {"SegmentRange", "cr0 = 0x80000011\ncr3 = 0x1000\ncr4 = 0x10\n", twoLevelTables,
     "print pages --selector 0x8F\n", 0,
     std::string(kHeader) +
         "00003000-00004FFF 0000103000 00002000 4K   1 1 -  0 0   0   0   1 1 -\n"},
    {"Walk", "cr0 = 0x80000011\ncr3 = 0x1000\ncr4 = 0x10\n", twoLevelTables,
     "translate 0x8F:0x123\n", 0,
     "LEVEL    ADDRESS    VALUE            BITS\n"
     "LINEAR   -          00003123         -\n"
     "CR3      -          00001000         two-level, PSE\n"
     "PDE      0000001000 00002007         P W U\n"
     "PTE      000000200C 00103067         P W U A D\n"
     "PHYSICAL 0000103123 -                4K writable user accessed dirty\n"},
    {"WalkThatStops", "cr0 = 0x80000011\ncr3 = 0x1000\ncr4 = 0x10\n", twoLevelTables,
     "translate 0xC00000\ntranslate 0x11000\n", 0,
     "LEVEL    ADDRESS    VALUE            BITS\n"
     "LINEAR   -          00C00000         -\n"
     "CR3      -          00001000         two-level, PSE\n"
     "PDE      000000100C 00009001         P\n"
     "STOP     -          -                the page table at 0000009000 cannot be read\n"
     "LEVEL    ADDRESS    VALUE            BITS\n"
     "LINEAR   -          00011000         -\n"
     "CR3      -          00001000         two-level, PSE\n"
     "PDE      0000001000 00002007         P W U\n"
     "PTE      0000002044 00000000         not-present\n"
     "STOP     -          -                not present: the PTE at 0000002044 has its P bit "
     "clear\n"},
    // Without CR4.PSE the size bit means nothing: entry 1 names a page table at 00800000.
    {"WithoutPse", "cr0 = 0x80000011\ncr3 = 0x1000\n", twoLevelTables, "print pages 0x400000 1\n",
     0,
     std::string(kHeader) + "00400000-00400000 -          00000001 -    - - -  - -   -   -   - - "
                            "the page table at 0000800000 cannot be read\n"},
    {"EveryPagePresentIsOneRun", "cr0 = 0x80000011\ncr3 = 0x1000\n", everyPage, "print pages\n", 0,
     std::string(kHeader) +
         "00000000-FFFFFFFF 0000000000 100000000 4K   1 0 -  0 0   0   0   0 0 -\n"},
    {"NoPaging", "cr0 = 0x11\n", nullptr, "print pages\ntranslate 0x1234\n", 0,
     std::string(kHeader) +
         "00000000-FFFFFFFF 0000000000 100000000 -    1 1 -  0 0   0   0   0 0 paging is off: "
         "every linear address is its physical address\n"
         "LEVEL    ADDRESS    VALUE            BITS\n"
         "LINEAR   -          00001234         -\n"
         "PHYSICAL 0000001234 -                paging is off (CR0.PG clear)\n"},
    {"PagingWithoutTables", "cr0 = 0x80000011\n", nullptr, "print pages\n", 5,
     "s.zq:1: print pages: physical memory cannot be read: paging is on (CR0.PG) and the target "
     "file keeps no page tables ([[page_table]])\n"},
    {"TranslateWithoutTables", "cr0 = 0x80000011\n", nullptr, "translate 0\n", 5,
     "s.zq:1: translate: physical memory cannot be read: paging is on (CR0.PG) and the target "
     "file keeps no page tables ([[page_table]])\n"},
    {"AddressThatDoesNotEvaluate", "cr0 = 0x11\n", nullptr, "print pages nowhere 1\n", 5,
     "s.zq:1: print pages: "},
    {"LengthOutOfRange", "cr0 = 0x11\n", nullptr, "print pages 0 0x100000001\n", 2,
     "s.zq:1: '0x100000001' is out of range (a length of 1 to 4 GiB)\n"},
    {"AddressWithoutLength", "cr0 = 0x11\n", nullptr, "print pages 0x1000\n", 2,
     "s.zq:1: usage: print pages [ADDR LEN | --selector SEL]\n"},
    {"TranslateWithoutAddress", "cr0 = 0x11\n", nullptr, "translate\n", 2,
     "s.zq:1: usage: translate ADDR\n"},
};

// The int is the value given to --build.
class Pages : public ::testing::TestWithParam<std::tuple<int, PagesCase>> {
  protected:
    // gtest makes a new fixture for each test, so the t.bin, t.toml and s.zq of one row do not
    // meet those of another.
    zqtest::TempDir dir;
};

TEST_P(Pages, PrintsTheMapAndTheWalk) {
    auto [build, c] = GetParam();
    // The keys of c.processor must come before the next table header, or they would belong to that
    // table. The descriptor is there in every row; with its base, 0x8F:0x123 becomes linear 3123.
    std::string target = std::string("[processor]\ncpl = 0\n") + c.processor +
                         "\n[[descriptor]]\nselector = 0x8F\nbase = 0x3000\nlimit = 0x1FFF\n"
                         "access = 0xF3\nbig = true\n";
    // The load address must stay 0x1000: the table builders compute their entries from it, and the
    // rows' cr3 points at it.
    if (c.tables) {
        dir.write("t.bin", c.tables());
        target += "\n[[page_table]]\naddress = 0x1000\nfile = \"t.bin\"\n";
    }
    std::vector<std::string> argv{ZQ_HOST_BINARY,
                                  "--build",
                                  std::to_string(build),
                                  "--target",
                                  dir.write("t.toml", target),
                                  "--script",
                                  dir.write("s.zq", c.script)};
    // The variables are unset so that values from the tester's own environment cannot change the
    // output compared.
    auto r = zqtest::runProcess(
        argv,
        {{"ZQUSER", zqtest::kUnset}, {"ZQUSERLOG", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
        EXPECT_EQ(r.out, c.out);
        // A run that succeeds must also leave standard error empty.
        EXPECT_EQ(r.err, "");
    } else {
        // Whatever precedes the script's name is dropped, since the temporary directory differs
        // from run to run.
        std::string err = r.err.substr(r.err.find("s.zq:"));
        EXPECT_EQ(err.substr(0, c.out.size()), c.out);
        // One newline means one error line: the run must not add a second message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// gtest wants unique names made of letters, digits and underscores, such as build32_WholeMap, so
// row names must keep to that.
std::string caseName(const ::testing::TestParamInfo<std::tuple<int, PagesCase>>& info) {
    return "build" + std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Pages,
                         ::testing::Combine(::testing::Values(32, 16), ::testing::ValuesIn(kCases)),
                         caseName);

struct TableFileCase {
    const char* name;
    const char* table;
    std::string bytes;
    const char* error;
};

const TableFileCase kTableFiles[] = {
    {"NotAtAPage", "address = 0x1800\nfile = \"t.bin\"\n", std::string(0x1000, '\0'),
     "t.toml:2: 'address' 0x1800 is not the start of a page (a multiple of 0x1000)"},
    {"NotWholePages", "address = 0x1000\nfile = \"t.bin\"\n", std::string(0x1001, '\0'),
     "t.toml:3: the file 't.bin' holds 4097 bytes: page tables are whole pages of 4096 bytes"},
    {"NoFile", "address = 0x1000\n", "", "t.toml:1: [[page_table]] needs a 'file'"},
    {"Overlapping",
     "address = 0x1000\nfile = \"t.bin\"\n\n[[page_table]]\naddress = 0x2000\n"
     "file = \"t.bin\"\n",
     std::string(0x2000, '\0'),
     "t.toml:5: page tables 0x2000 to 0x3FFF overlap the [[page_table]] at line 1"},
};

class PageTableFile : public ::testing::TestWithParam<TableFileCase> {
  protected:
    zqtest::TempDir dir;
};

TEST_P(PageTableFile, IsRefusedAtItsLine) {
    const TableFileCase& c = GetParam();
    // Written for every row, even NoFile, whose table does not name it.
    dir.write("t.bin", c.bytes);
    std::string target = dir.write("t.toml", std::string("[[page_table]]\n") + c.table);
    // The command itself is harmless; the target file must be refused with status 2.
    auto r = zqtest::runProcess({ZQ_HOST_BINARY, "--target", target, "-c", "print pages"},
                                {{"ZQUSER", zqtest::kUnset}});
    EXPECT_EQ(r.status, 2);
    // Searched for anywhere in the output, because the path of the temporary directory may stand
    // before t.toml.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Files, PageTableFile, ::testing::ValuesIn(kTableFiles), zqtest::RowName{});

}  // namespace
