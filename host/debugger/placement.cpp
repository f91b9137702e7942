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

}  // namespace

std::map<std::string, uint32_t> placeTarget(const Target& target, bool build16) {
    auto& m = zqm::machine();
    // The extender and its kernel module are the 16-bit debugger's platform.
    if (build16 && target.extenderKernel && !m.kernel().loadExtenderModule())
        throw InputError::at(target.source, 1, "no descriptor left for the extender's kernel");
    placeDescriptors(target, target.descriptors, m.ldt(), "[[descriptor]]");
    placeDescriptors(target, target.globalDescriptors, m.gdt(), "[[global_descriptor]]");
    for (const auto& block : target.memory) {
        try {
            m.memory().commit(block.address, block.size);
        } catch (const std::bad_alloc&) {
            throw InputError::at(target.source, block.line,
                                 "not enough memory to commit " + hexNumber(block.size) +
                                     " bytes at " + hexNumber(block.address));
        }
        if (!block.bytes.empty())
            m.memory().write(block.address, block.bytes.data(),
                             static_cast<uint32_t>(block.bytes.size()));
        // A file's pages go in as they are where they line up with guest pages, so that
        // loading reads nothing; elsewhere they are copied.
        if (block.filePages && block.address % zqm::kPageSize == 0) {
            m.memory().mapReadOnly(block.address, block.filePages, block.fileSize);
        } else if (block.filePages) {
            m.memory().write(block.address, block.filePages.get(), block.fileSize);
        }
    }
    for (const auto& module : target.modules)
        m.kernel().addModule(module.name, module.file, module.segments);
    for (const auto& [letter, folder] : target.drives) m.drives().set(letter, folder);
    std::map<std::string, uint32_t> symbols;
    for (const auto& symbol : target.symbols) {
        std::string name;
        for (char c : symbol.name)
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        symbols[name] = symbol.value;
    }
    return symbols;
}

}  // namespace zqhost
