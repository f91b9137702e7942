/*
 * Cross-checks a Target that has already been filled in: the selectors, handles and paths given in
 * one of its tables are compared with what the others declare. A problem ends the run with an
 * InputError at the line recorded in the Target, so the first one found is the one reported; the
 * even/odd pairing of a module's segments is milder and is added to the target's warnings instead.
 * Selectors are compared by table and index with the privilege bits left out, so two spellings of
 * one entry count as the same. The segment-register check also needs the debugger's own selectors,
 * so it takes them as an argument.
 */
#include "host/debuggee/targetfile_check.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "host/common/errors.h"
#include "host/common/hex.h"
#include "host/debuggee/targetfile.h"
#include "machine/machine.h"

namespace zqhost {
namespace targetfile {
namespace {

// A selector's entry, whichever table it is in: its index and table bit, without the privilege
// level.
unsigned entryOf(uint16_t selector) {
    // Clears bits 0 and 1 and keeps bit 2, the table bit: 0x1C and 0x1F both give 0x1C, while
    // 0x18, the global entry of the same index, stays different.
    return selector & 0xFFFCu;
}

// Every module segment is a selector of a declared entry: a [[descriptor]] for a local
// selector, a [[global_descriptor]] for a global one.
void checkModuleSegments(const Target& target) {
    for (const auto& module : target.modules) {
        for (size_t i = 0; i < module.segments.size(); ++i) {
            uint16_t selector = module.segments[i];
            bool local = zqm::selectorIsLocal(selector);
            bool declared = false;
            // The selector's table bit picks the list to search, so a local selector is not
            // satisfied by a global descriptor of the same index. An empty list leaves `declared`
            // false.
            for (const auto& d : local ? target.descriptors : target.globalDescriptors)
                declared = declared || entryOf(selector) == entryOf(d.selector);
            if (!declared)
                throw InputError::at(target.source, module.line,
                                     "segment " + std::to_string(i + 1) + " of module '" +
                                         module.name + "', selector " + hexNumber(selector) +
                                         ", names no " +
                                         (local ? "[[descriptor]]" : "[[global_descriptor]]"));
        }
    }
}

// The entry of `folder` named `name` without regard to case, as DOS finds it; an exact match
// wins.
std::optional<std::filesystem::path> findEntry(const std::filesystem::path& folder,
                                               const std::string& name) {
    // With an error code these calls report failure by value: `exists` answers false, and a folder
    // that cannot be opened gives an iterator already at its end, so the result is nullopt.
    std::error_code ec;
    // Tried before the scan because a case-sensitive disk may hold both App.exe and APP.EXE, and
    // the scan would return whichever it met first.
    if (std::filesystem::exists(folder / name, ec)) return folder / name;
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string wanted = lower(name);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (lower(entry.path().filename().string()) == wanted) return entry.path();
    return std::nullopt;
}

// A module's DOS path names a drive of [drives] and a file in its folder: the owner and
// file-name services answer from it.
void checkModuleFile(const Target& target, const TargetModule& module) {
    const std::string& file = module.file;
    auto fail = [&](const std::string& what) {
        throw InputError::at(target.source, module.fileLine, what);
    };
    // The length test comes first, as the others read characters 0 to 2.
    if (file.size() < 3 || file[1] != ':' || !std::isalpha(static_cast<unsigned char>(file[0])) ||
        (file[2] != '\\' && file[2] != '/'))
        fail("module '" + module.name + "': 'file' '" + file +
             "' is no full DOS path (such as 'C:\\APPS\\APP.EXE')");
    // The keys of `drives` are upper-case letters, so 'c:\' has to be looked up as C.
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(file[0])));
    auto drive = target.drives.find(letter);
    if (drive == target.drives.end()) {
        std::string given;
        for (const auto& entry : target.drives) {
            if (!given.empty()) given += ", ";
            given += entry.first;
        }
        fail("module '" + module.name + "' is on drive " + std::string(1, letter) +
             ", which [drives] does not give" +
             (given.empty() ? std::string(" (it gives none)") : " (it gives " + given + ")"));
    }
    std::filesystem::path at(drive->second);
    std::string part;
    // Starts after "C:\" and runs one step past the end, so that the last part is looked up too.
    // In 'C:\APPS\APP.EXE' the separator at index 7 ends APPS, and i = 15, the length, ends
    // APP.EXE. Doubled separators give an empty part, which is skipped.
    for (size_t i = 3; i <= file.size(); ++i) {
        if (i < file.size() && file[i] != '\\' && file[i] != '/') {
            part.push_back(file[i]);
            continue;
        }
        if (part.empty()) continue;
        // "." and ".." exist in any folder on disk, so findEntry would accept them, and ".." would
        // lead out of the drive's folder. Both are treated as not found.
        auto next = part == "." || part == ".." ? std::nullopt : findEntry(at, part);
        if (!next)
            fail("module '" + module.name + "': '" + file + "' is not in drive " +
                 std::string(1, letter) + "'s folder " + drive->second);
        // The next part is searched in the entry as the disk spells it, so each level may differ
        // in case from the DOS path.
        at = *next;
        part.clear();
    }
}

}  // namespace

void checkModules(Target& target) {
    checkModuleSegments(target);
    for (size_t i = 0; i < target.modules.size(); ++i) {
        const TargetModule& module = target.modules[i];
        if (!module.file.empty()) checkModuleFile(target, module);
        // Looking only at earlier modules meets each pair once and puts the error on the later of
        // the two, with the earlier one's line in the message.
        for (size_t j = 0; j < i; ++j) {
            const TargetModule& other = target.modules[j];
            // A module without a 'value' keeps handle 0, so two such modules clash here as well.
            // valueLine is then still 0, and the module's own line is reported.
            if (other.value == module.value)
                throw InputError::at(target.source,
                                     module.valueLine ? module.valueLine : module.line,
                                     "module '" + module.name + "' has the handle " +
                                         hexNumber(module.value) + " of module '" + other.name +
                                         "' (line " + std::to_string(other.line) + ")");
            for (uint16_t mine : module.segments)
                for (uint16_t theirs : other.segments)
                    if (entryOf(mine) == entryOf(theirs))
                        throw InputError::at(target.source, module.line,
                                             "selector " + hexNumber(mine) + " is a segment of " +
                                                 "module '" + module.name + "' and of module '" +
                                                 other.name + "' (line " +
                                                 std::to_string(other.line) + ")");
        }
        // The 16-bit owner service answers for entries 2n and 2n+1 at once.
        for (size_t a = 0; a < module.segments.size(); ++a)
            for (size_t b = 0; b < a; ++b) {
                // Setting bit 3 makes the two halves of a pair equal: selectors 0x17 and 0x1F give
                // 0x14 and 0x1C, and both become 0x1C, so they warn. 0x1C and 0x24 become 0x1C and
                // 0x2C and do not. The table bit stays in the comparison, and one entry listed
                // twice is not a pair.
                unsigned ea = entryOf(module.segments[a]);
                unsigned eb = entryOf(module.segments[b]);
                // Bit 3 is the index's lowest: entries 2n and 2n+1 of one table.
                if ((ea | 8) == (eb | 8) && ea != eb)
                    target.warnings.push_back(
                        target.source + ":" + std::to_string(module.line) + ": warning: segments " +
                        std::to_string(b + 1) + " and " + std::to_string(a + 1) + " of module '" +
                        module.name + "' (" + hexNumber(module.segments[b]) + ", " +
                        hexNumber(module.segments[a]) +
                        ") sit on one even/odd pair of entries: the 16-bit build's owner "
                        "service gives both one segment number; put them on even entries "
                        "(selector bit 3 clear)");
            }
    }
}

void checkScreenSelector(const Target& target) {
    uint16_t s = target.screenSelector;
    // A selector with bit 2 clear is global and cannot meet a local entry; the default 0xB8 leaves
    // here.
    if ((s & 4) == 0) return;
    for (const auto& d : target.descriptors)
        if (zqm::selectorIndex(d.selector) == zqm::selectorIndex(s))
            throw InputError::at(
                target.source, target.screenSelectorLine,
                "screen_selector " + hexNumber(s) + " names the target's [[descriptor]] at line " +
                    std::to_string(d.line) + "; the screen's selector is the debugger's own");
}

void checkPluginEntries(const Target& target) {
    auto check = [&](const TargetDescriptor& d, bool global) {
        // True when the optional selector was given and has the same table and index as `d`.
        // `global` is the table `d` came from, so the same index in the other table does not
        // match.
        auto given = [&](const std::optional<uint16_t>& s) {
            return s && !zqm::selectorIsLocal(*s) == global &&
                   zqm::selectorIndex(*s) == zqm::selectorIndex(d.selector);
        };
        // The code selector is tested first, so an entry that both selectors name is reported as
        // the code one.
        std::string which;
        if (given(target.codeSelector))
            which = "code: change code_selector at line " + std::to_string(target.codeSelectorLine);
        else if (given(target.dataSelector))
            which = "data: change data_selector at line " + std::to_string(target.dataSelectorLine);
        else
            return;
        throw InputError::at(target.source, d.line,
                             "selector " + hexNumber(d.selector) + " names " +
                                 (global ? "global entry " : "entry ") +
                                 std::to_string(zqm::selectorIndex(d.selector)) +
                                 ", which the debugger itself uses for the plug-in's " + which +
                                 " or this selector");
    };
    for (const auto& d : target.descriptors) check(d, false);
    for (const auto& d : target.globalDescriptors) check(d, true);
}

}  // namespace targetfile

void checkSegmentRegisters(const Target& target, std::span<const uint16_t> own) {
    for (const auto& [name, line] : target.segmentRegisterLines) {
        // Names enter segmentRegisterLines from kSegmentRegisters in readRegisters, so the loop
        // below finds the field. Registers the file leaves out have no line there and are not
        // checked.
        uint16_t value = 0;
        for (const auto& n : kSegmentRegisters)
            if (n.name == name) value = target.registers.*n.field;
        // Selectors 0 to 3 are the null selector, which a data segment register may hold.
        if (value < 4) continue;
        bool known = false;
        for (const auto& d : target.descriptors)
            known = known || ((value & 4) != 0 &&
                              zqm::selectorIndex(value) == zqm::selectorIndex(d.selector));
        for (const auto& d : target.globalDescriptors)
            known = known || ((value & 4) == 0 &&
                              zqm::selectorIndex(value) == zqm::selectorIndex(d.selector));
        // Setting the two privilege bits on both sides ignores them: 0x28 and 0x2B both become
        // 0x2B.
        for (uint16_t s : own) known = known || (value | 3) == (s | 3);
        // A global selector is the guest's own where [processor] gives a table that holds it.
        const TableRegister& gdt = target.place.gdtr;
        // An entry is eight bytes, and value | 7 is the offset of its last byte, which must lie
        // within the limit. With gdt_limit 0x0F, selector 0x0B gives 0x0F and passes, while 0x10
        // gives 0x17 and fails. A limit of 0 counts as no table given.
        known = known || ((value & 4) == 0 && gdt.limit != 0 && (value | 7) <= gdt.limit);
        if (known) continue;
        std::string owns;
        for (uint16_t s : own) owns += (owns.empty() ? "" : ", ") + hexNumber(s);
        std::string what = "'" + name + "' = " + hexNumber(value);
        what +=
            " names no [[descriptor]], no [[global_descriptor]], no entry of the [processor] "
            "gdt_limit and none of the debugger's own selectors (";
        throw InputError::at(target.source, line, what + owns + ")");
    }
}

}  // namespace zqhost
