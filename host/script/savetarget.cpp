#include "host/script/savetarget.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "host/common/files.h"
#include "host/live/livetarget.h"
#include "host/script/inspect.h"
#include "host/script/pages.h"
#include "host/script/script.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

namespace fs = std::filesystem;

std::string hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// A TOML basic string: whatever a target or a guest named, it stays one string.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

using Entry = SavedEntry;

// The debuggee's own entries of one table as they are now: a live guest's table as read at its
// stop, less the entries the machine keeps for the debugger; a target's declared entries.
std::vector<Entry> debuggeeEntries(Debugger& debugger, bool global,
                                   std::vector<std::string>& leftOut) {
    zqm::DescriptorTable& table = global ? zqm::machine().gdt() : zqm::machine().ldt();
    if (LiveTarget* live = debugger.live())
        return guestEntriesAtStop(global ? live->gdt() : live->ldt(), table, global, leftOut);
    std::vector<Entry> entries;
    const Target& target = debugger.target();
    for (const TargetDescriptor& d : global ? target.globalDescriptors : target.descriptors) {
        unsigned i = zqm::selectorIndex(d.selector);
        entries.push_back({i, table.entry(i), global});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.index < b.index; });
    return entries;
}

// The linear bytes the plug-in reads through a readable segment, in both builds: offsets 0 to
// the limit (the 32-bit build's alias is expand-up), and an expand-down segment's offsets above
// it.
struct Span {
    uint64_t first = 0;
    uint64_t size = 0;
    uint16_t selector = 0;
};

Span spanOf(const Entry& e) {
    const zqm::Descriptor& d = e.descriptor;
    uint64_t last = d.byteLimit();
    if (d.expandDown()) last = d.big() ? 0xFFFFFFFFULL : 0xFFFFULL;
    return Span{d.base(), last + 1, e.selector()};
}

// Linear bytes already counted, as runs [first, end) of the 4 GiB space.
class LinearSet {
  public:
    // The runs of [first, first + size), wrapping past 4 GiB as the processor does, that are not
    // counted yet, in address order from `first`; they are counted from now on.
    std::vector<std::pair<uint64_t, uint64_t>> addNew(uint64_t first, uint64_t size) {
        constexpr uint64_t kSpace = 1ull << 32;
        std::vector<std::pair<uint64_t, uint64_t>> fresh;
        size = std::min(size, kSpace);
        uint64_t end = first + size;
        addPart(first, std::min(end, kSpace), fresh);
        if (end > kSpace) addPart(0, end - kSpace, fresh);
        return fresh;
    }

  private:
    void addPart(uint64_t first, uint64_t end, std::vector<std::pair<uint64_t, uint64_t>>& fresh) {
        uint64_t at = first;
        // The runs that end after `first`, in order.
        auto it = runs_.upper_bound(first);
        if (it != runs_.begin() && std::prev(it)->second > first) --it;
        for (; it != runs_.end() && it->first < end; ++it) {
            if (it->first > at) fresh.emplace_back(at, it->first - at);
            at = std::max(at, it->second);
        }
        if (at < end) fresh.emplace_back(at, end - at);
        // Merge [first, end) into the runs.
        uint64_t from = first, to = end;
        auto lo = runs_.upper_bound(first);
        if (lo != runs_.begin() && std::prev(lo)->second >= first) --lo;
        auto hi = lo;
        while (hi != runs_.end() && hi->first <= end) {
            from = std::min(from, hi->first);
            to = std::max(to, hi->second);
            ++hi;
        }
        runs_.erase(lo, hi);
        runs_[from] = to;
    }
    std::map<uint64_t, uint64_t> runs_;  // first -> end
};

void writeDescriptor(std::string& text, const Entry& e) {
    const zqm::Descriptor& d = e.descriptor;
    text += e.global ? "\n[[global_descriptor]]\n" : "\n[[descriptor]]\n";
    text += "selector = " + hex(e.selector(), 4) + "\n";
    text += "base = " + hex(d.base(), 8) + "\n";
    text += "limit = " + hex(d.byteLimit(), 8) + "\n";
    text += "access = " + hex(d.access(), 2) + "\n";
    text += std::string("granular = ") + (d.granular() ? "true" : "false") + "\n";
    text += std::string("big = ") + (d.big() ? "true" : "false") + "\n";
    text += std::string("available = ") + (d.available() ? "true" : "false") + "\n";
}

[[noreturn]] void cannotWrite(const std::string& where, const std::string& path,
                              const std::string& reason) {
    throw ScriptFailure(kExitWriteFailed,
                        where + ": save-target: cannot write " + path + ": " + reason);
}

}  // namespace

std::vector<SavedEntry> guestEntriesAtStop(const std::vector<zqm::Descriptor>& guest,
                                           const zqm::DescriptorTable& table, bool global,
                                           std::vector<std::string>& leftOut) {
    const char* kind = global ? "global entry " : "local entry ";
    std::vector<SavedEntry> entries;
    for (unsigned i = global ? 1 : 0; i < guest.size() && i < table.size(); ++i) {
        // An empty global entry is free: the machine's users may take it. An empty local one
        // the machine holds is the guest's all the same: the DPMI host answers for it.
        if (global && guest[i].isEmpty()) continue;
        if (!table.inUse(i)) continue;
        const zqm::Descriptor& d = guest[i];
        SavedEntry entry{i, d, global};
        if (!(table.entry(i) == d)) {
            // The guest's descriptor stays in the file as a comment, for whoever edits it.
            leftOut.push_back(
                kind + std::to_string(i) + " (selector " + hex(entry.selector(), 4).substr(2) +
                ", base " + hex(d.base(), 8).substr(2) + " limit " +
                hex(d.byteLimit(), 8).substr(2) + " access " + hex(d.access(), 2).substr(2) +
                " flags " + hex(d.flagsNibble(), 1).substr(2) +
                "): the debugger's own entry holds its place");
            continue;
        }
        if (d.longCode())
            leftOut.push_back(kind + std::to_string(i) +
                              ": its L bit (a target's descriptor has none)");
        entries.push_back(entry);
    }
    return entries;
}

namespace {

using Pages = std::map<uint32_t, std::vector<uint8_t>>;  // page number -> its bytes

// The pages a save takes, within its budget. Each linear byte counts once against the budget,
// there or not, by the first range that covers it; pages not there are passed over.
class MemoryPlan {
  public:
    MemoryPlan(uint64_t maxBytes, SavedTarget& saved, std::vector<std::string>& leftOut)
        : budget_(maxBytes), saved_(saved), leftOut_(leftOut) {}

    // [first, first + size) as far as the budget goes; `what` names it where it does not.
    void add(uint64_t first, uint64_t size, const std::string& what) {
        for (const auto& [from, length] : counted_.addNew(first, size)) {
            uint64_t take = std::min(length, budget_);
            budget_ -= take;
            if (take < length) {
                saved_.bytesLeftOut += length - take;
                leftOut_.push_back(what + " from linear " + hex(from + take, 8) + ", " +
                                   std::to_string(length - take) + " bytes: past --max-bytes");
            }
            takePages(from, take);
        }
    }
    Pages& pages() { return pages_; }

  private:
    void takePages(uint64_t first, uint64_t size) {
        uint64_t firstPage = first / zqm::kPageSize;
        uint64_t endPage = (first + size + zqm::kPageSize - 1) / zqm::kPageSize;
        for (uint64_t p = firstPage; p < endPage; ++p) {
            auto number = static_cast<uint32_t>(p);
            uint32_t linear = number * zqm::kPageSize;
            // From 0xFF000000 up too: the debuggee's pages there are its own (an IDT and a TSS
            // a kernel maps high), never the debugger's.
            if (pages_.count(number)) continue;
            std::vector<uint8_t> bytes(zqm::kPageSize);
            if (readLinear(linear, bytes.data(), zqm::kPageSize) != zqm::kPageSize) continue;
            pages_.emplace(number, std::move(bytes));
        }
    }

    Pages pages_;
    LinearSet counted_;
    uint64_t budget_;
    SavedTarget& saved_;
    std::vector<std::string>& leftOut_;
};

// The IDT's gates and the TSS's fields, which `print idt` and `print tss` read: the first
// bytes a save takes.
void systemTableMemory(const StopPlace& place, uint32_t eflags, MemoryPlan& plan) {
    constexpr uint64_t kIdtMost = uint64_t{256} * 8, kTssFields = 0x68;
    plan.add(place.idtr.base, std::min<uint64_t>(uint64_t{place.idtr.limit} + 1, kIdtMost),
             "the IDT");
    if (cpuMode(place, eflags) != CpuMode::real && (place.tr.selector & 0xFFFC) != 0)
        plan.add(place.tr.base, std::min<uint64_t>(uint64_t{place.tr.limit} + 1, kTssFields),
                 "the TSS");
}

// The memory of the readable segments' spans, the smallest first, so that a flat segment over
// everything comes last: segments that overlap (flat ones over everything) add only what the
// ones before them left.
void segmentMemory(const std::vector<Entry>& entries, const std::vector<Entry>& globals,
                   MemoryPlan& plan) {
    std::vector<Span> spans;
    for (const auto* table : {&entries, &globals})
        for (const Entry& e : *table)
            if (zqm::verr(e.selector())) spans.push_back(spanOf(e));
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.size < b.size; });
    for (const Span& s : spans)
        plan.add(s.first, s.size, "memory of " + hex(s.selector, 4).substr(2));
}

// The [debugger] and [registers] tables.
std::string debuggerTables(Debugger& debugger, const std::string& title) {
    const Target& target = debugger.target();
    std::string text = "name = " + quoted(title) + "\n\n[debugger]\n";
    text += "process_handle = " + hex(target.processHandle, 8) + "\n";
    text += "thread_id = " + hex(target.threadId, 8) + "\n";
    text += "screen_selector = " + hex(target.screenSelector, 4) + "\n";
    text += "api_version = " + hex(target.apiVersion, 4) + "\n";
    if (target.codeSelector) text += "code_selector = " + hex(*target.codeSelector, 4) + "\n";
    if (target.dataSelector) text += "data_selector = " + hex(*target.dataSelector, 4) + "\n";
    text += std::string("extender_kernel = ") + (target.extenderKernel ? "true" : "false") + "\n";
    text += "stop_reason = " + std::to_string(static_cast<unsigned>(debugger.stopReason())) + "\n";

    text += "\n[registers]\n";
    for (const auto& reg : kWideRegisters)
        text += std::string(reg.name) + " = " + hex(target.registers.*reg.field, 8) + "\n";
    for (const auto& reg : kSegmentRegisters)
        text += std::string(reg.name) + " = " + hex(target.registers.*reg.field, 4) + "\n";
    return text;
}

// The stop's [processor] table: a live stop's segment registers may name the guest's global
// table, which the file can only describe by its place; IDTR and TR say where the IDT and the
// TSS are in the memory saved.
std::string processorTable(const StopPlace& place) {
    std::string text = "\n[processor]\n";
    text += "cpl = " + std::to_string(place.cpl) + "\n";
    text += "cr0 = " + hex(place.cr0, 8) + "\ncr3 = " + hex(place.cr3, 8) + "\n";
    text += "cr4 = " + hex(place.cr4, 8) + "\n";
    text += "efer = " + hex(place.efer, 8) + "\n";
    text += "gdt_base = " + hex(place.gdtr.base, 8) + "\n";
    text += "gdt_limit = " + hex(place.gdtr.limit & 0xFFFF, 4) + "\n";
    text += "idt_base = " + hex(place.idtr.base, 8) + "\n";
    text += "idt_limit = " + hex(place.idtr.limit & 0xFFFF, 4) + "\n";
    text += "ldtr = " + hex(place.ldtr.selector, 4) + "\n";
    text += "ldt_base = " + hex(place.ldtr.base, 8) + "\n";
    text += "ldt_limit = " + hex(place.ldtLimitGiven ? place.ldtLimitGiven : place.ldtr.limit, 8) +
            "\n";
    text += "tr = " + hex(place.tr.selector, 4) + "\n";
    if (place.tr.access != 0) text += "tr_access = " + hex(place.tr.access, 2) + "\n";
    text += "tr_base = " + hex(place.tr.base, 8) + "\n";
    text += "tr_limit = " + hex(place.tr.limit, 8) + "\n";
    return text;
}

// The pages as [[memory]] blocks, runs of pages that follow each other one block and one file
// in `folder`, staged in `out`.
std::string memoryBlocks(const Pages& pages, const fs::path& folder, StagedOutput& out,
                         SavedTarget& saved, const std::string& where) {
    std::string text;
    for (auto it = pages.begin(); it != pages.end();) {
        uint32_t first = it->first;
        std::vector<uint8_t> bytes;
        uint32_t next = first;
        while (it != pages.end() && it->first == next) {
            bytes.insert(bytes.end(), it->second.begin(), it->second.end());
            ++it;
            ++next;
        }
        uint32_t address = first * zqm::kPageSize;
        std::string name = hex(address, 8).substr(2) + ".bin";
        std::string at = (folder / name).string();
        if (std::string problem = out.addFile(
                at, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            !problem.empty())
            cannotWrite(where, at, problem);
        saved.bytesSaved += bytes.size();
        text += "\n[[memory]]\naddress = " + hex(address, 8) + "\n";
        text += "file = " + quoted((folder.filename() / name).string()) + "\n";
        text += "size = " + hex(bytes.size(), 8) + "\n";
    }
    return text;
}

using TablePages = std::vector<std::pair<uint64_t, std::vector<uint8_t>>>;

// The page tables' pages that fit in the budget, first; what does not is left out, said so.
TablePages tablesWithin(TablePages tables, uint64_t& budget, SavedTarget& saved,
                        std::vector<std::string>& leftOut) {
    size_t fit = std::min<uint64_t>(tables.size(), budget / zqm::kPageSize);
    budget -= fit * zqm::kPageSize;
    if (fit < tables.size()) {
        uint64_t left = (tables.size() - fit) * zqm::kPageSize;
        saved.bytesLeftOut += left;
        leftOut.push_back("page tables from physical " + hex(tables[fit].first, 10) + ", " +
                          std::to_string(left) + " bytes: past --max-bytes");
        tables.resize(fit);
    }
    return tables;
}

// The tables as [[page_table]] blocks, runs of physical pages that follow each other one
// block and one file in `folder`.
std::string pageTableBlocks(const TablePages& tables, const fs::path& folder, StagedOutput& out,
                            SavedTarget& saved, const std::string& where) {
    std::string text;
    for (size_t i = 0; i < tables.size();) {
        uint64_t first = tables[i].first;
        std::string bytes;
        for (uint64_t next = first; i < tables.size() && tables[i].first == next;
             ++i, next += zqm::kPageSize)
            bytes.append(reinterpret_cast<const char*>(tables[i].second.data()),
                         tables[i].second.size());
        std::string name = "pt-" + hex(first, 10).substr(2) + ".bin";
        std::string at = (folder / name).string();
        if (std::string problem = out.addFile(at, bytes); !problem.empty())
            cannotWrite(where, at, problem);
        saved.bytesSaved += bytes.size();
        text += "\n[[page_table]]\naddress = " + hex(first, 10) + "\n";
        text += "file = " + quoted((folder.filename() / name).string()) + "\n";
    }
    return text;
}

std::string symbolsAndModules(const Target& target) {
    std::string text;
    for (const TargetSymbol& s : target.symbols)
        text += "\n[[symbol]]\nname = " + quoted(s.name) + "\nvalue = " + hex(s.value, 8) + "\n";
    for (const TargetModule& m : target.modules) {
        text += "\n[[module]]\nname = " + quoted(m.name) + "\nvalue = " + hex(m.value, 8) +
                "\nfile = " + quoted(m.file) + "\nsegments = [";
        for (size_t i = 0; i < m.segments.size(); ++i)
            text += (i ? ", " : "") + hex(m.segments[i], 4);
        text += "]\n";
    }
    return text;
}

}  // namespace

SavedTarget saveTarget(Debugger& debugger, const std::string& path, uint64_t maxBytes,
                       const std::string& where) {
    SavedTarget saved;
    const Target& target = debugger.target();
    std::vector<std::string> leftOut;
    std::vector<Entry> entries = debuggeeEntries(debugger, false, leftOut);
    std::vector<Entry> globals = debuggeeEntries(debugger, true, leftOut);
    const StopPlace place = debugger.live() ? debugger.live()->state().place() : target.place;
    // A live stop's page tables first, so that its linear map is the same when the file is
    // opened again; then the IDT's and the TSS's bytes and the segments' memory in what is left.
    uint64_t budget = maxBytes;
    TablePages tables = debugger.live()
                            ? tablesWithin(stopTablePages(debugger), budget, saved, leftOut)
                            : TablePages{};
    MemoryPlan plan(budget, saved, leftOut);
    systemTableMemory(place, target.registers.eflags, plan);
    segmentMemory(entries, globals, plan);
    const Pages& pages = plan.pages();

    fs::path file(path);
    fs::path folder = file;
    folder.replace_extension(".mem");
    // Nothing is in place until all is written: a failure part-way (a full disk) leaves no file
    // cut short and what an earlier save wrote there as it was. The file's folder must be
    // there; the memory folder beside it is the save's own.
    if (std::string problem = outputFolderProblem(path); !problem.empty())
        cannotWrite(where, path, problem);
    StagedOutput out;
    if (!pages.empty() || !tables.empty())
        if (std::string problem = out.addFolder(folder.string()); !problem.empty())
            cannotWrite(where, folder.string(), problem);

    std::string text = "# A stop of " + target.name + ", saved by zqhost's save-target.\n";
    // A live stop's name is the connection's ("gdb HOST:PORT"), which the file opened again is
    // not: it is named by the file.
    text += debuggerTables(debugger, debugger.live() ? file.filename().string() : target.name);
    text += processorTable(place);
    if (!target.drives.empty()) {
        text += "\n[drives]\n";
        for (const auto& [letter, drive] : target.drives)
            text += std::string(1, letter) + " = " + quoted(fs::absolute(drive).string()) + "\n";
    }
    for (const Entry& e : entries) writeDescriptor(text, e);
    for (const Entry& e : globals) writeDescriptor(text, e);
    text += pageTableBlocks(tables, folder, out, saved, where);
    text += memoryBlocks(pages, folder, out, saved, where);
    text += symbolsAndModules(target);

    // What a target file cannot hold, or the budget left out.
    if (!leftOut.empty()) {
        text += "\n# Left out:\n";
        for (const std::string& line : leftOut) text += "#   " + line + "\n";
    }
    if (std::string problem = out.addFile(path, text); !problem.empty())
        cannotWrite(where, path, problem);
    if (std::string problem = out.commit(); !problem.empty()) cannotWrite(where, path, problem);
    return saved;
}

}  // namespace zqhost
