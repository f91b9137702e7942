/*
 * Turns a stop's page tables into text: a map of linear ranges with their permissions, or one
 * address's walk entry by entry. Arguments are first resolved to a half-open range or a single
 * address; then StopWalk picks the tables to read, and its PageWalk answers one translation at a
 * time. For the map, pageMapText steps through the range area by area and feeds MapWriter, which
 * joins neighbours into a Run and prints it when it closes. For one address, walkText prints the
 * entries the walk recorded. Bad arguments and unreadable memory travel as HostError until
 * runPages gives them an exit status.
 */
#include "host/script/pages.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "host/common/errors.h"
#include "host/common/hex.h"
#include "host/debugger/address.h"
#include "host/live/livetarget.h"
#include "host/live/pagewalk.h"

namespace zqhost {
namespace {

// One past the last linear address. Ranges are half-open and held in 64 bits because this end
// would wrap to 0 in a uint32_t.
constexpr uint64_t kSpace = 1ULL << 32;

// Text beyond 255 characters is cut off. The compiler cannot check the arguments against a format
// passed this way, so each caller must match their types itself.
std::string format(const char* f, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, f, args...);
    return text;
}

// Ten digits cover 40 address bits and keep the columns aligned; a higher address prints wider
// rather than being cut.
std::string physicalText(uint64_t physical) {
    return format("%010llX", static_cast<unsigned long long>(physical));
}

// The stop's walk: the live target's own, or one over a target file's saved tables.
class StopWalk {
  public:
    explicit StopWalk(Debugger& debugger) {
        if (LiveTarget* live = debugger.live()) {
            mode_ = PagingMode::of(live->state());
            walk_ = live->pageWalk();
            // Without paging no table is needed, so a live target that offers no walk is accepted
            // here and gets own_ below.
            if (!walk_ && mode_.paging)
                throw HostError(
                    "physical memory cannot be read: the gdb stub has no physical-memory mode "
                    "and no RAM file was given (--gdb-ram), so the page tables cannot be read");
        } else {
            const Target& target = debugger.target();
            const StopPlace& p = target.place;
            mode_ = PagingMode::of(p.cr0, p.cr3, p.cr4, p.efer);
            if (mode_.paging && target.pageTables.empty())
                throw HostError(
                    "physical memory cannot be read: paging is on (CR0.PG) and the target file "
                    "keeps no page tables ([[page_table]])");
        }
        if (!walk_) {
            const auto* tables = &debugger.target().pageTables;
            // The lambda keeps a pointer to the target's table list, so the debugger's target must
            // outlive this object.
            own_.emplace(mode_, [tables](uint64_t physical, void* out, uint32_t size) {
                return readSaved(*tables, physical, out, size);
            });
            walk_ = &*own_;
        }
    }
    PageWalk& walk() { return *walk_; }
    const PagingMode& mode() const { return mode_; }

  private:
    // Reads from the saved tables, which must be sorted by address for the binary search. The
    // candidate is the last table starting at or below `physical`: with tables at 1000h and 3000h,
    // a read at 1FFCh picks the one at 1000h. A read that crosses from one table into the next
    // fails even when both are saved.
    static bool readSaved(const std::vector<TargetPhysical>& tables, uint64_t physical, void* out,
                          uint32_t size) {
        auto after =
            std::upper_bound(tables.begin(), tables.end(), physical,
                             [](uint64_t at, const TargetPhysical& t) { return at < t.address; });
        if (after == tables.begin()) return false;
        const TargetPhysical& t = *std::prev(after);
        // Compared by subtraction so that no sum can overflow. In a 1000h-byte table, 4 bytes at
        // offset FFCh just fit; at FFEh only 2 are left and the read fails.
        if (physical - t.address > t.size || size > t.size - (physical - t.address)) return false;
        std::memcpy(out, t.bytes.get() + (physical - t.address), size);
        return true;
    }
    PagingMode mode_;
    // May point into own_, so a copied or moved StopWalk would still refer to the walk inside the
    // old object.
    PageWalk* walk_ = nullptr;
    std::optional<PageWalk> own_;
};

const char* levelName(PageStep::Level level) {
    switch (level) {
        case PageStep::Level::pointer:
            return "PDPTE";
        case PageStep::Level::directory:
            return "PDE";
        default:
            return "PTE";
    }
}

const char* tableName(PageStep::Level level) {
    switch (level) {
        case PageStep::Level::pointer:
            return "page-directory-pointer table";
        case PageStep::Level::directory:
            return "page directory";
        default:
            return "page table";
    }
}

// The level whose table a walk that stopped at an unreadable table wanted.
PageStep::Level unreadableLevel(const PageTranslation& t, bool pae) {
    // The recorded steps are entries already read, so the missing table is one level below the
    // last of them. With no step at all it is the top table, which is the pointer table under PAE
    // and the directory otherwise.
    if (t.steps == 0) return pae ? PageStep::Level::pointer : PageStep::Level::directory;
    return t.step[t.steps - 1].level == PageStep::Level::pointer ? PageStep::Level::directory
                                                                 : PageStep::Level::table;
}

// Why a walk maps nothing, in words.
std::string stopReason(const PageTranslation& t, bool pae) {
    using O = PageTranslation::Outcome;
    // Tested first because an unreadable top table leaves steps at 0, and the index below would
    // then fall before the array.
    if (t.outcome == O::unreadable)
        return std::string("the ") + tableName(unreadableLevel(t, pae)) + " at " +
               physicalText(t.table) + " cannot be read";
    // For the other outcomes the last recorded entry is the one that stopped the walk.
    const PageStep& s = t.step[t.steps - 1];
    if (t.outcome == O::reserved)
        return format("reserved bits %llX set in the %s at %s: the processor faults",
                      static_cast<unsigned long long>(t.reserved), levelName(s.level),
                      physicalText(s.address).c_str());
    return std::string("not present: the ") + levelName(s.level) + " at " +
           physicalText(s.address) + " has its P bit clear";
}

// A run of the map: mapped pages, or an area where the walk stops for a reason to say.
struct Run {
    // `end` is exclusive, and `physical` belongs to `first`; later pages of a mapped run follow on
    // from it.
    uint64_t first = 0, end = 0;
    uint64_t physical = 0;
    uint16_t flags = 0;
    std::string problem;   // empty for mapped pages
    uint64_t entries = 0;  // problem: how many entries or tables it stands for
};

std::string flag(uint16_t flags, uint16_t which) {
    return (flags & which) ? "1" : "0";
}

// Prints the last address inclusively, so a run from 0 to 1000h reads 00000000-00000FFF with size
// 00001000. A run of the full 4 GiB needs nine size digits.
std::string runLine(const Run& r, const PagingMode& mode) {
    std::string text = format("%08llX-%08llX ", static_cast<unsigned long long>(r.first),
                              static_cast<unsigned long long>(r.end - 1));
    std::string size = format("%08llX", static_cast<unsigned long long>(r.end - r.first));
    if (!r.problem.empty()) {
        std::string note = r.problem;
        // The note already describes the first entry, so three merged entries read "(and 2 more
        // like it)".
        if (r.entries > 1) note += format(" (and %llu more like it)", r.entries - 1);
        return text + "-          " + size + " -    - - -  - -   -   -   - - " + note + "\n";
    }
    const char* page = !mode.paging              ? "-   "
                       : !(r.flags & kPageLarge) ? "4K  "
                       : mode.pae                ? "2M  "
                                                 : "4M  ";
    text += physicalText(r.physical) + " " + size + " " + page + " ";
    text += flag(r.flags, kPageWritable) + " " + flag(r.flags, kPageUser) + " ";
    // With no-execute support off the column shows a dash, as there is no such permission to
    // report.
    text += mode.nxe ? flag(r.flags, kPageNoExecute) + "  " : std::string("-  ");
    text += flag(r.flags, kPageGlobal) + " " + flag(r.flags, kPageWriteThrough) + "   ";
    text += flag(r.flags, kPageCacheDisable) + "   " + flag(r.flags, kPagePat) + "   ";
    text += flag(r.flags, kPageAccessed) + " " + flag(r.flags, kPageDirty) + " ";
    if (!mode.paging)
        text += "paging is off: every linear address is its physical address";
    else
        text += (r.flags & kPageTables) ? "the page tables (the directory maps itself)" : "-";
    return text + "\n";
}

// The runs of [first, end), pages merged where their flags agree and their physical
// addresses run on; problems merged where they are of one kind.
class MapWriter {
  public:
    explicit MapWriter(const PagingMode& mode) : mode_(mode) {}
    void mapped(uint64_t first, uint64_t end, uint64_t physical, uint16_t flags) {
        // Joins only when linear and physical addresses both run on. After 1000h-2000h at physical
        // 5000h, the page at 2000h joins if it lies at 6000h; at 7000h it starts a new line. The
        // page size is among the flags, so large and small pages stay apart.
        if (open_ && run_.problem.empty() && run_.end == first && run_.flags == flags &&
            run_.physical + (run_.end - run_.first) == physical) {
            run_.end = end;
            return;
        }
        flush();
        run_ = Run{first, end, physical, flags, {}, 0};
        open_ = true;
    }
    void problem(uint64_t first, uint64_t end, std::string why, int kind) {
        // Neighbours of one kind share a line that keeps the first one's text, so the addresses
        // and bits named there are those of the first entry.
        if (open_ && !run_.problem.empty() && run_.end == first && kind_ == kind) {
            run_.end = end;
            ++run_.entries;
            return;
        }
        flush();
        run_ = Run{first, end, 0, 0, std::move(why), 1};
        open_ = true;
        kind_ = kind;
    }
    // A not-present area gets no line of its own; it shows as a jump in the LINEAR column.
    void gap() { flush(); }
    // Writes the last open run, then moves the text out, so it is to be called once, at the end.
    std::string finish() {
        flush();
        return std::move(text_);
    }

  private:
    void flush() {
        if (open_) text_ += runLine(run_, mode_);
        open_ = false;
    }
    PagingMode mode_;
    Run run_;
    bool open_ = false;
    int kind_ = 0;
    // The header is there from the start, so a range that maps nothing still prints it.
    std::string text_ =
        "LINEAR            PHYSICAL   SIZE     PAGE W U NX G PWT PCD PAT A D NOTE\n";
};

std::string mapText(StopWalk& stop, uint64_t first, uint64_t end) {
    return pageMapText(stop.walk(), first, end);
}

// Converts an address error into the type runPages handles. Being noreturn, it tells the compiler
// that code after the catch runs only with a resolved address.
[[noreturn]] void addressFails(const AddressError& e) {
    throw HostError(e.what());
}

std::string trimmed(const std::string& text) {
    size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    size_t to = text.find_last_not_of(" \t");
    return text.substr(from, to - from + 1);
}

// [first, end) of linear memory that `--selector SEL` names: the offsets the processor lets
// through the segment, up to 4 GiB from its base (a range that wraps ends at the top).
std::pair<uint64_t, uint64_t> selectorRange(Debugger& debugger, const std::string& selector) {
    if (selector.empty()) throw HostError("print pages: --selector needs a selector");
    Place place;
    try {
        // Offset 0 serves just to name the segment; the range comes from the base and offset
        // bounds of the resolved place.
        place = resolveAddress(selector + ":0", debugger.addressScope());
    } catch (const AddressError& e) {
        addressFails(e);
    }
    if (place.view != zqm::View::debuggee)
        throw HostError("'" + selector + "' is a selector of the debugger's own");
    if (place.first > place.last) throw HostError("'" + selector + "' lets no offset through");
    // Added in 64 bits so that a sum past 4 GiB can be seen and handled below.
    uint64_t first = uint64_t{place.base} + place.first;
    uint64_t end = uint64_t{place.base} + place.last + 1;
    // A range that starts past the top is moved down whole: base FFFF0000h with offsets 20000h to
    // 2FFFFh becomes 10000h to 20000h. One that merely crosses the top, such as base FFFFF000h
    // with last offset 1FFFh, is cut at 4 GiB by the return.
    if (first >= kSpace) {
        first -= kSpace;
        end -= kSpace;
    }
    return {first, std::min(end, kSpace)};
}

// LEN as the script's numbers are written: decimal, or hexadecimal after 0x.
std::optional<uint64_t> lengthOf(std::string_view text) {
    // A bare "0x" is too short for this branch and fails below, where the decimal read stops at
    // the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return readHex(text.substr(2));
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "4096K" is refused, as is a value too large for 64 bits.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::pair<uint64_t, uint64_t> rangeOf(Debugger& debugger, const std::string& arguments) {
    std::string args = trimmed(arguments);
    if (args.empty()) return {0, kSpace};
    // Position 10 is just behind the option's name; checking it keeps a longer word with the same
    // beginning from being taken for the option.
    if (args.rfind("--selector", 0) == 0 && (args.size() == 10 || args[10] == ' '))
        return selectorRange(debugger, trimmed(args.substr(10)));
    // Splits at the last blank, so the address part may itself contain blanks while the length is
    // one word.
    size_t blank = args.find_last_of(" \t");
    if (blank == std::string::npos)
        throw HostError("usage: print pages [ADDR LEN | --selector SEL]");
    std::string address = trimmed(args.substr(0, blank)), length = args.substr(blank + 1);
    std::optional<uint64_t> size = lengthOf(length);
    if (!size) throw HostError("'" + length + "' is not a number (a length)");
    // The upper bound also keeps the sum in the return from overflowing.
    if (*size == 0 || *size > kSpace)
        throw HostError("'" + length + "' is out of range (a length of 1 to 4 GiB)");
    uint64_t first = 0;
    try {
        first = resolveAddress(address, debugger.addressScope()).linear();
    } catch (const AddressError& e) {
        addressFails(e);
    }
    return {first, std::min(first + *size, kSpace)};
}

// The bits set in one entry, by name.
std::string bitWords(const PageStep& s, const PagingMode& mode) {
    using namespace pagebits;
    // The processor ignores the other bits of an entry whose P bit is clear, so none are named.
    if (!(s.entry & kPresent)) return "not-present";
    // The PS bit makes a directory entry a large page only under PAE or PSE; otherwise the entry
    // still points to a page table.
    bool leafLarge =
        s.level == PageStep::Level::directory && (s.entry & kLarge) && (mode.pae || mode.pse);
    std::string words = "P";
    if (s.level != PageStep::Level::pointer) {
        if (s.entry & kWritable) words += " W";
        if (s.entry & kUser) words += " U";
    }
    if (s.entry & kWriteThrough) words += " PWT";
    if (s.entry & kCacheDisable) words += " PCD";
    // A PAE pointer entry has no accessed, dirty or global bit, so its words end here.
    if (s.level == PageStep::Level::pointer) return words;
    if (s.entry & kAccessed) words += " A";
    if (s.level == PageStep::Level::table || leafLarge) {
        if (s.entry & kDirty) words += " D";
        if (s.entry & kGlobal) words += " G";
        // PAT sits at a different bit in a large page's entry, because its place in a small page's
        // entry is taken there by PS.
        if (s.entry & (leafLarge ? kPatLarge : kPatSmall)) words += " PAT";
    }
    if (leafLarge) words += " PS";
    if (mode.pae && (s.entry & kNoExecute)) words += " NX";
    return words;
}

// A mapped page's permissions in words: what the run's columns say.
std::string permissionWords(uint16_t flags, const PagingMode& mode) {
    std::string words = !(flags & kPageLarge) ? "4K" : mode.pae ? "2M" : "4M";
    words += (flags & kPageWritable) ? " writable" : " read-only";
    words += (flags & kPageUser) ? " user" : " supervisor";
    if (mode.nxe) words += (flags & kPageNoExecute) ? " no-execute" : " executable";
    if (flags & kPageGlobal) words += " global";
    if (flags & kPageWriteThrough) words += " PWT";
    if (flags & kPageCacheDisable) words += " PCD";
    if (flags & kPagePat) words += " PAT";
    if (flags & kPageAccessed) words += " accessed";
    if (flags & kPageDirty) words += " dirty";
    if (flags & kPageTables) words += " (the page tables: the directory maps itself)";
    return words;
}

std::string walkText(StopWalk& stop, uint32_t linear) {
    const PagingMode& mode = stop.mode();
    std::string text = "LEVEL    ADDRESS    VALUE            BITS\n";
    if (!mode.paging) {
        text += format("LINEAR   -          %08X         -\n", linear);
        return text + format("PHYSICAL %s -                paging is off (CR0.PG clear)\n",
                             physicalText(linear).c_str());
    }
    text += format("LINEAR   -          %08X         -\n", linear);
    text += format("CR3      -          %08X         %s\n", mode.cr3,
                   mode.pae   ? "PAE"
                   : mode.pse ? "two-level, PSE"
                              : "two-level");
    PageTranslation t = stop.walk().walk(linear);
    for (uint8_t i = 0; i < t.steps; ++i) {
        const PageStep& s = t.step[i];
        // Entries without PAE are 4 bytes, so their eight digits are padded with eight blanks to
        // the width of a PAE value.
        std::string value =
            mode.pae ? format("%016llX", static_cast<unsigned long long>(s.entry))
                     : format("%08llX        ", static_cast<unsigned long long>(s.entry));
        text += format("%-8s %s %s %s\n", levelName(s.level), physicalText(s.address).c_str(),
                       value.c_str(), bitWords(s, mode).c_str());
    }
    if (!t.mapped())
        return text + "STOP     -          -                " + stopReason(t, mode.pae) + "\n";
    // The span is a power of two, so the mask keeps the offset within the page: linear 00403025h
    // in a 4K page at frame 7000h gives 7025h.
    uint64_t physical = t.frame + (linear & (t.span - 1));
    return text + "PHYSICAL " + physicalText(physical) + " -                " +
           permissionWords(t.flags, mode) + "\n";
}

}  // namespace

std::string pageMapText(PageWalk& walk, uint64_t first, uint64_t end) {
    const PagingMode& mode = walk.mode();
    MapWriter out(mode);
    // Must come before the loop, so that the walks find their tables already read.
    walk.loadTables(static_cast<uint32_t>(first), end);
    for (uint64_t at = first; at < end;) {
        PageTranslation t = walk.walk(static_cast<uint32_t>(at));
        // An area may begin below `at` when the range starts inside it. With `at` 00500000h and a
        // span of 400000h, the area starts at 00400000h and ends at 00800000h, or at `end` if that
        // is lower. One absent directory entry is thus passed in a single step.
        uint64_t areaEnd =
            std::min(PageTranslation::areaStart(static_cast<uint32_t>(at), t.span) + t.span, end);
        if (t.mapped()) {
            out.mapped(at, areaEnd, t.frame + (at & (t.span - 1)), t.flags);
        } else if (t.outcome == PageTranslation::Outcome::notPresent) {
            out.gap();
        } else {
            // Packs outcome and depth into one number so that the same failure at different levels
            // is not merged. A walk has at most three steps, so the factor 4 keeps the values
            // distinct.
            int kind = static_cast<int>(t.outcome) * 4 + t.steps;
            out.problem(at, areaEnd, stopReason(t, mode.pae), kind);
        }
        at = areaEnd;
    }
    return out.finish();
}

std::string pagesText(Debugger& debugger, const std::string& arguments) {
    // Read before the StopWalk is built, so a mistyped argument is reported as such even when
    // physical memory cannot be read.
    auto [first, end] = rangeOf(debugger, arguments);
    StopWalk stop(debugger);
    return mapText(stop, first, end);
}

std::string translateText(Debugger& debugger, const std::string& address) {
    std::string text = trimmed(address);
    if (text.empty()) throw HostError("usage: translate ADDR");
    uint32_t linear = 0;
    try {
        linear = resolveAddress(text, debugger.addressScope()).linear();
    } catch (const AddressError& e) {
        addressFails(e);
    }
    StopWalk stop(debugger);
    return walkText(stop, linear);
}

// The text is built in full before anything is written, so a failure halfway leaves no partial map
// on `out`.
void runPages(Debugger& debugger, const ScriptCommand& c, const std::string& where,
              std::FILE* out) {
    std::string name = c.kind == ScriptCommand::Kind::Translate ? "translate" : "print pages";
    std::string text;
    try {
        text = c.kind == ScriptCommand::Kind::Translate ? translateText(debugger, c.address)
                                                        : pagesText(debugger, c.address);
    } catch (const HostError& e) {
        throw ScriptFailure(kExitCommandFailed, where + ": " + name + ": " + e.what());
    } catch (const GdbError& e) {
        throw ScriptFailure(kExitGuestLost,
                            where + ": " + name + ": the guest is lost: " + e.what());
    }
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

// The map's text is thrown away here; what counts is that building it makes the walk read its
// tables, so tablePages must be asked afterwards. A HostError yields an empty list instead of
// failing the caller.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> stopTablePages(Debugger& debugger) {
    try {
        StopWalk stop(debugger);
        if (!stop.mode().paging) return {};
        // The walk of the whole map reads every table a walk of any address reads.
        mapText(stop, 0, kSpace);
        return stop.walk().tablePages();
    } catch (const HostError&) {
        return {};
    }
}

}  // namespace zqhost
