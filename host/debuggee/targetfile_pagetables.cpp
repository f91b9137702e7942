// [[page_table]]: guest physical memory a saved stop's page tables lie in, so that the walk of
// the saved stop reads what the live one read.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>

#include "host/common/files.h"
#include "host/debuggee/targetfile_fields.h"

namespace zqhost::targetfile {
namespace {

constexpr uint64_t kPage = 0x1000;
// Physical addresses go up to bit 51; a file of tables beyond 256 MiB is no saved stop's.
constexpr uint64_t kPhysicalTop = 1ULL << 52;
constexpr uint64_t kTablesFileLimit = 256ULL << 20;

struct PageTableRead {
    const Target& target;
    TargetPhysical block;
};

const Field<PageTableRead> kPageTableFields[] = {
    {"address", nullptr, "[[page_table]] needs an 'address'"},
    {"file",
     [](const Reader& r, const toml::node& n, const std::string& k, PageTableRead& into) {
         std::string name = r.name(n, k);
         std::filesystem::path path(name);
         if (path.is_relative()) path = std::filesystem::path(into.target.directory) / path;
         std::string reason;
         std::optional<std::string> data;
         try {
             data = readRegularFile(path.string(), kTablesFileLimit, reason);
             if (data) {
                 auto bytes = std::make_shared_for_overwrite<uint8_t[]>(data->size() + 1);
                 std::copy(data->begin(), data->end(), bytes.get());
                 into.block.bytes = std::shared_ptr<const uint8_t>(bytes, bytes.get());
                 into.block.size = data->size();
             }
         } catch (const std::bad_alloc&) {
             r.fail(n, "not enough memory to read the file '" + name + "'");
         }
         if (!data) r.fail(n, "cannot read the file '" + name + "': " + reason);
         if (into.block.size == 0 || into.block.size % kPage != 0)
             r.fail(n, "the file '" + name + "' holds " + std::to_string(into.block.size) +
                           " bytes: page tables are whole pages of 4096 bytes");
     },
     "[[page_table]] needs a 'file'"},
};

}  // namespace

void readPageTable(const Reader& r, const toml::table& t, Target& target) {
    checkFields(r, t, kPageTableFields, " in [[page_table]]");
    PageTableRead read{target, {}};
    TargetPhysical& block = read.block;
    block.line = lineOf(t);
    block.address = r.integer(*t.get("address"), "address", kPhysicalTop - kPage);
    if (block.address % kPage != 0)
        r.fail(*t.get("address"), "'address' " + hexNumber(block.address) +
                                      " is not the start of a page (a multiple of 0x1000)");
    readFields(r, t, kPageTableFields, read);
    uint64_t end = block.address + block.size;
    if (end > kPhysicalTop)
        r.fail(t, "page tables " + hexNumber(block.address) + " to " + hexNumber(end - 1) +
                      " reach past the 52 bits of a physical address");
    auto& tables = target.pageTables;
    for (const auto& other : tables)
        if (block.address < other.address + other.size && other.address < end)
            r.fail(t, "page tables " + hexNumber(block.address) + " to " + hexNumber(end - 1) +
                          " overlap the [[page_table]] at line " + std::to_string(other.line));
    auto at = std::upper_bound(
        tables.begin(), tables.end(), block.address,
        [](uint64_t address, const TargetPhysical& p) { return address < p.address; });
    tables.insert(at, std::move(block));
}

}  // namespace zqhost::targetfile
