/*
 * Answers questions about selectors and reads memory through them by running the shared rules
 * against the machine. MachinePlatform forwards the processor, DPMI and Win32 requests of those
 * rules to zqm. askSelector and SegmentReader take the build's width at run time and pick the
 * 16-bit or 32-bit instantiation; SegmentReader keeps its pick behind the virtual Path. Its reads
 * pass through the rules' alias and source, while readLinear goes straight to the machine's
 * memory. Once the process is asked to end, SegmentReader's reading calls answer at once without
 * using the path.
 */
#include "host/script/inspect.h"

#include "host/common/ending.h"
#include "machine/blockread.h"
#include "machine/machine.h"
#include "rules/accesswords.h"
#include "rules/alias.h"
#include "rules/descriptor.h"

namespace zqhost {

namespace rules = zquser::rules;

template <BuildWidth W>
void MachinePlatform<W>::int31(zquser::platform::RegisterBlock& r) const {
    zqm::machine().interrupt(zquser::platform::vector::kDpmi, r);
}
template <BuildWidth W>
bool MachinePlatform<W>::lar16(uint16_t selector, uint16_t& destination) const {
    return zqm::lar16(selector, destination);
}
template <BuildWidth W>
bool MachinePlatform<W>::lar32(uint16_t selector, uint32_t& destination) const {
    return zqm::lar32(selector, destination);
}
template <BuildWidth W>
bool MachinePlatform<W>::lsl16(uint16_t selector, uint16_t& destination) const {
    return zqm::lsl16(selector, destination);
}
template <BuildWidth W>
bool MachinePlatform<W>::lsl32(uint16_t selector, uint32_t& destination) const {
    return zqm::lsl32(selector, destination);
}
template <BuildWidth W>
bool MachinePlatform<W>::verr(uint16_t selector) const {
    return zqm::verr(selector);
}
template <BuildWidth W>
zquser::platform::ByteRead MachinePlatform<W>::readByteThrough(
    uint16_t selector, uint32_t offset, zquser::platform::AddressSize size) const {
    return zqm::readByteThrough(selector, offset, size);
}
template <BuildWidth W>
zquser::platform::BlockRead MachinePlatform<W>::readBlockThrough(
    uint16_t selector, uint32_t offset, void* out, uint32_t size,
    zquser::platform::AddressSize addressing) const {
    return zqm::readBlockThrough(selector, offset, out, size, addressing);
}
template <BuildWidth W>
uint32_t MachinePlatform<W>::unwrittenThrough(uint16_t selector, uint32_t offset, uint32_t size,
                                              zquser::platform::AddressSize addressing) const {
    return zqm::unwrittenThrough(selector, offset, size, addressing);
}
template <BuildWidth W>
uint32_t MachinePlatform<W>::absentThrough(uint16_t selector, uint32_t offset, uint32_t size,
                                           zquser::platform::AddressSize addressing) const {
    return zqm::absentThrough(selector, offset, size, addressing);
}
template <BuildWidth W>
size_t MachinePlatform<W>::lendThrough(uint16_t selector, uint32_t offset, uint32_t size,
                                       zquser::platform::AddressSize addressing,
                                       std::span<std::span<const uint8_t>> pieces) const {
    return zqm::lendThrough(selector, offset, size, addressing, pieces);
}
template <BuildWidth W>
uint32_t MachinePlatform<W>::readProcessMemory(uint32_t address, void* out, uint32_t size) const {
    // The call's own result is not looked at: the count alone tells the caller how much arrived,
    // and starting at 0 makes a call that leaves it unset read as nothing.
    uint32_t count = 0;
    zqm::Win32Process& win32 = zqm::machine().win32();
    win32.readProcessMemory(win32.debuggee(), address, out, size, &count);
    return count;
}

// The member templates are defined in this file, so other files can link only against the widths
// instantiated here; a further width needs its own line.
template struct MachinePlatform<BuildWidth::bits16>;
template struct MachinePlatform<BuildWidth::bits32>;
static_assert(rules::Platform<MachinePlatform<BuildWidth::bits16>>);
static_assert(rules::Platform<MachinePlatform<BuildWidth::bits32>>);

namespace {

constexpr size_t kOwnerFileSize = 60;  // the plug-in's buffer for GetModuleFileName

// The extender's entry 43 and GetModuleFileName, as the 16-bit plug-in calls them: both
// selectors of an even/odd pair of entries ask the same question.
std::string ownerText(uint16_t selector, bool readable) {
    std::string unknown = "<Unknown>";
    const zqm::ExtenderKernel& kernel = zqm::machine().kernel();
    if (!readable || !kernel.extenderLoaded()) return unknown;
    uint16_t module = 0;
    uint8_t segment = 0;
    // The mask clears bit 3, the lowest bit of the descriptor index, and keeps the table and
    // privilege bits below it: 0x010F and 0x0107 both ask about 0x0107. A nonzero answer means no
    // owner was found.
    if (kernel.ownerOf(static_cast<uint16_t>(selector & 0xFFF7), module, segment) != 0)
        return unknown;
    const zqm::KernelModule* m = kernel.module(module);
    // One place of the buffer goes to the terminating zero, so a file name is cut at 59
    // characters. A module without a record still gives its segment, as "#3:" with nothing after
    // the colon.
    std::string file = m ? m->file.substr(0, kOwnerFileSize - 1) : "";
    return "#" + std::to_string(segment) + ":" + file;
}

template <BuildWidth W>
SelectorAnswers answersIn(uint16_t selector) {
    const MachinePlatform<W> p;
    SelectorAnswers a;
    a.selector = selector;
    a.base = rules::givenSegmentBase(p, selector);
    a.readable = rules::isSelectorReadable(p, selector);
    a.writable = zqm::verw(selector);
    auto access = rules::givenAccessByte(p, selector);
    // larAnswered keeps a refused query apart from an access byte that really is 0, since both
    // leave 0 in access.
    a.larAnswered = access.has_value();
    a.access = access.value_or(0);
    a.extended = rules::extendedAccessByte(p, selector);
    a.limit = rules::segmentLimit(p, selector);
    // Needs readable to be set already, because ownerText answers "<Unknown>" for a selector that
    // cannot be read. In the other width the owner keeps its default.
    if constexpr (rules::kNarrow<W>) a.owner = ownerText(selector, a.readable);
    return a;
}

}  // namespace

SelectorAnswers askSelector(uint16_t selector, bool build16) {
    return build16 ? answersIn<BuildWidth::bits16>(selector)
                   : answersIn<BuildWidth::bits32>(selector);
}

std::string accessWords(uint8_t access) {
    // The return value is built from the buffer up to its terminating zero, so writeAccessWords
    // must end the text within kAccessWordsSize.
    char text[rules::kAccessWordsSize];
    rules::writeAccessWords(access, text);
    return text;
}

// Hides the build's width from SegmentReader: the templates below differ in type for each width,
// and this base lets one pointer hold either.
class SegmentReader::Path {
  public:
    virtual ~Path() = default;
    virtual Run read(uint32_t offset, uint8_t* out, uint32_t size) = 0;
    virtual uint32_t knownZeros(uint32_t offset, uint32_t size) = 0;
    virtual uint32_t knownAbsent(uint32_t offset, uint32_t size) = 0;
    virtual size_t lend(uint32_t offset, uint32_t size,
                        std::span<std::span<const uint8_t>> pieces) = 0;
};

namespace {

// The dump window's alias and source in one width.
template <BuildWidth W>
class WidthPath final : public SegmentReader::Path {
  public:
    WidthPath(uint16_t selector, const ReadPath& path, bool readable)
        : alias_(selector, MachinePlatform<W>{path.pluginCode, path.pluginData}),
          source_(alias_, selector, readable) {
        // Done once, after both members exist and before the first read; the object serves this
        // one selector for its whole life.
        alias_.show(selector);
    }
    SegmentReader::Run read(uint32_t offset, uint8_t* out, uint32_t size) override {
        return source_.read(offset, out, size);
    }
    uint32_t knownZeros(uint32_t offset, uint32_t size) override {
        return source_.knownZeros(offset, size);
    }
    uint32_t knownAbsent(uint32_t offset, uint32_t size) override {
        return source_.knownAbsent(offset, size);
    }
    size_t lend(uint32_t offset, uint32_t size,
                std::span<std::span<const uint8_t>> pieces) override {
        return source_.lend(offset, size, pieces);
    }

  private:
    // Must stay declared before source_: members are initialised in declaration order, and source_
    // is constructed from alias_.
    rules::Alias<MachinePlatform<W>> alias_;
    rules::SegmentSource<MachinePlatform<W>> source_;
};

}  // namespace

// The limit is found first because its presence is what tells the path whether the selector is
// readable. An unreadable selector still gets a path, so the other methods need no null test; its
// limit_ stays empty.
SegmentReader::SegmentReader(uint16_t selector, const ReadPath& path) {
    if (path.build16) {
        limit_ = rules::readableLimit(MachinePlatform<BuildWidth::bits16>{}, selector);
        path_ = std::make_unique<WidthPath<BuildWidth::bits16>>(selector, path, limit_.has_value());
    } else {
        limit_ = rules::readableLimit(MachinePlatform<BuildWidth::bits32>{}, selector);
        path_ = std::make_unique<WidthPath<BuildWidth::bits32>>(selector, path, limit_.has_value());
    }
}

// Defined here, where Path is a complete type, as destroying the object behind path_ requires.
SegmentReader::~SegmentReader() = default;

// Asked to end, nothing more is readable: a scan of gigabytes of pages ends at once rather
// than passes over each of them, within the clean-up's deadline.
SegmentReader::Run SegmentReader::read(uint32_t offset, uint8_t* out, uint32_t size) const {
    if (ending::requested()) return Run{0, Run::kNoMore};
    return path_->read(offset, out, size);
}

uint32_t SegmentReader::knownZeros(uint32_t offset, uint32_t size) {
    // Zero claims no known zeros, so a scan cannot take the unread range for zeros that were
    // found.
    if (ending::requested()) return 0;
    return path_->knownZeros(offset, size);
}

// Asked to end, nothing more needs reading: the rest is passed as not there.
uint32_t SegmentReader::knownAbsent(uint32_t offset, uint32_t size) {
    if (ending::requested()) return size;
    return path_->knownAbsent(offset, size);
}

size_t SegmentReader::lend(uint32_t offset, uint32_t size,
                           std::span<std::span<const uint8_t>> pieces) {
    // Zero pieces lent: the caller must not use the entries of `pieces`, which are left as they
    // were.
    if (ending::requested()) return 0;
    return path_->lend(offset, size, pieces);
}

// Takes a linear address in the debuggee's view, with no selector, limit or alias involved. Unlike
// SegmentReader's calls it does not look at a request to end. The result is what readSome returns,
// so callers must compare it with size before relying on the whole buffer.
uint32_t readLinear(uint32_t linear, uint8_t* out, uint32_t size) {
    return zqm::machine().memory().readSome(linear, out, size, zqm::View::debuggee);
}

}  // namespace zqhost
