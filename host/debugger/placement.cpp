#include "host/debugger/placement.h"

#include <cctype>
#include <new>

#include "host/common/hex.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

// The file's entries of one table into the machine's, where the debugger's world has placed its
// own already: an entry it holds is refused, naming the line to change.
void placeDescriptors(const Target& target, const std::vector<TargetDescriptor>& descriptors,
                      zqm::DescriptorTable& table, const char* kind) {
    bool global = &table == &zqm::machine().gdt();
    for (const auto& d : descriptors) {
        unsigned index = zqm::selectorIndex(d.selector);
        if (table.inUse(index)) {
            // Say which line to change: the plug-in's selector the file gives, or this one.
            std::string which = std::string("; give this ") + kind + " another selector";
            auto given = [&](const std::optional<uint16_t>& s) {
                return s && zqm::selectorIsLocal(*s) != global && zqm::selectorIndex(*s) == index;
            };
            if (given(target.codeSelector))
                which = " for the plug-in's code: change code_selector at line " +
                        std::to_string(target.codeSelectorLine) + " or this selector";
            else if (given(target.dataSelector))
                which = " for the plug-in's data: change data_selector at line " +
                        std::to_string(target.dataSelectorLine) + " or this selector";
            throw InputError::at(target.source, d.line,
                                 "selector " + hexNumber(d.selector) + " names " +
                                     (global ? "global entry " : "entry ") + std::to_string(index) +
                                     ", which the debugger itself uses" + which);
        }
        uint32_t rawLimit = d.granular ? d.limit >> 12 : d.limit;
        table.set(index, zqm::Descriptor::make(d.base, rawLimit, d.access, d.granular, d.big,
                                               d.available));
    }
}

// Whether the target declares the entry `selector` names, in its table.
bool declares(const Target& target, uint16_t selector) {
    bool local = zqm::selectorIsLocal(selector);
    for (const auto& d : local ? target.descriptors : target.globalDescriptors)
        if (zqm::selectorIndex(d.selector) == zqm::selectorIndex(selector)) return true;
    return false;
}

// Each entry the debugger took for itself lies where the target leaves room: never on a
// declared entry, and a global one it chose beyond the [processor] gdt_limit.
void checkOwnEntries(const Target& target, const std::vector<uint16_t>& own) {
    uint32_t gdtLimit = target.place.gdtr.limit;
    for (uint16_t s : own) {
        bool chosen = s != target.codeSelector && s != target.dataSelector;
        bool global = !zqm::selectorIsLocal(s);
        if (declares(target, s) || (chosen && global && gdtLimit != 0 && (s | 7u) <= gdtLimit))
            throw InputError::at(
                target.source, 1,
                "the target's descriptor tables leave no entry free for the debugger's own "
                "(it takes free local entries from 8191 down, then free global ones beyond "
                "gdt_limit)");
    }
}

}  // namespace

void reserveFarHeap() {
    auto& heap = zqm::machine().heap();
    auto block = heap.allocate(1);
    if (block.host) heap.release(block.host);
}

SymbolFile placeTarget(const Target& target, bool build16, DebuggerWorld& world) {
    auto& m = zqm::machine();
    // The target's entries first, then the debugger's own in what they leave free, as beside a
    // live guest: so that every entry the file declares, a saved live stop's among them, is the
    // target's.
    world.placeAround(true, [&] {
        placeDescriptors(target, target.descriptors, m.ldt(), "[[descriptor]]");
        placeDescriptors(target, target.globalDescriptors, m.gdt(), "[[global_descriptor]]");
    });
    checkOwnEntries(target, world.ownSelectors());
    // The extender and its kernel module are the 16-bit debugger's platform.
    if (build16 && target.extenderKernel && !m.kernel().loadExtenderModule())
        throw InputError::at(target.source, 1, "no descriptor left for the extender's kernel");
    if (build16) reserveFarHeap();
    // The target's memory is the debuggee's, in its view: from kPlatformBase up beside the
    // debugger's own pages, as a live guest's is.
    constexpr zqm::View kDebuggee = zqm::View::debuggee;
    for (const auto& block : target.memory) {
        // A file's pages go in as they are where they line up with guest pages, so that
        // loading reads nothing and commits nothing under them; elsewhere they are copied.
        bool mapped = block.filePages && block.address % zqm::kPageSize == 0;
        uint64_t mappedBytes = mapped ? (uint64_t{block.fileSize} + zqm::kPageSize - 1) /
                                            zqm::kPageSize * zqm::kPageSize
                                      : 0;
        try {
            if (mapped)
                m.memory().mapReadOnly(block.address, block.filePages, block.fileSize, kDebuggee);
            if (block.size > mappedBytes)
                m.memory().commit(static_cast<uint32_t>(block.address + mappedBytes),
                                  static_cast<uint32_t>(block.size - mappedBytes), kDebuggee);
        } catch (const std::bad_alloc&) {
            throw InputError::at(target.source, block.line,
                                 "not enough memory to commit " + hexNumber(block.size) +
                                     " bytes at " + hexNumber(block.address));
        }
        if (!block.bytes.empty())
            m.memory().write(block.address, block.bytes.data(),
                             static_cast<uint32_t>(block.bytes.size()), kDebuggee);
        else if (block.filePages && !mapped)
            m.memory().write(block.address, block.filePages.get(), block.fileSize, kDebuggee);
    }
    for (const auto& module : target.modules)
        m.kernel().addModule(module.name, module.file, module.segments);
    for (const auto& [letter, folder] : target.drives) m.drives().set(letter, folder);
    SymbolFile symbols{target.source, {}};
    for (const auto& symbol : target.symbols) {
        Symbol s;
        s.name = symbol.name;
        s.value = symbol.value;
        s.kind = SymbolKind::Value;
        s.global = true;
        symbols.symbols.push_back(std::move(s));
    }
    return symbols;
}

}  // namespace zqhost
