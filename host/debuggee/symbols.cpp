/*
 * Builds its indexes once, in the constructor, and afterwards only answers lookups by name and by
 * address. The constructor joins all files' symbols in one vector and writes a lower-case copy of
 * their names; indexNames then chains symbols of equal name, and sortByAddress makes the sorted
 * address list. Both refer to symbols by index, so symbols_ must not grow or change order later.
 * The name index's keys point into lowerNames_, so that buffer must be complete before the first
 * key is made.
 */
#include "host/debuggee/symbols.h"

#include <algorithm>
#include <tuple>

#include "host/common/hex.h"

namespace zqhost {
namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

size_t leadingUnderscores(const std::string& name) {
    size_t n = 0;
    while (n < name.size() && name[n] == '_') ++n;
    return n;
}

}  // namespace

SymbolTable::SymbolTable(std::vector<SymbolFile> files) {
    size_t count = 0;
    for (const SymbolFile& f : files) count += f.symbols.size();
    symbols_.reserve(count);
    for (SymbolFile& f : files) {
        auto index = static_cast<uint32_t>(files_.size());
        files_.push_back(std::move(f.name));
        for (Symbol& s : f.symbols) {
            s.file = index;
            symbols_.push_back(std::move(s));
        }
    }
    size_t total = 0;
    for (const Symbol& s : symbols_) total += s.name.size();
    lowerNames_.reserve(total);
    lowerStart_.reserve(symbols_.size() + 1);
    for (const Symbol& s : symbols_) {
        lowerStart_.push_back(static_cast<uint32_t>(lowerNames_.size()));
        for (char c : s.name) lowerNames_.push_back(asciiLower(c));
    }
    // One entry more than there are symbols, so that lowerName can take the last name's end from
    // index + 1 too.
    lowerStart_.push_back(static_cast<uint32_t>(lowerNames_.size()));

    indexNames();
    sortByAddress();
}

void SymbolTable::indexNames() {
    // Each name's first symbol and, from each symbol, the next of its name: the global ones in
    // the order given, then the local ones.
    firstOfName_.reserve(symbols_.size());
    nextOfName_.assign(symbols_.size(), kNoSymbol);
    std::vector<uint32_t> lastOfName(symbols_.size(), kNoSymbol);
    for (bool global : {true, false}) {
        for (uint32_t i = 0; i < symbols_.size(); ++i) {
            if (symbols_[i].global != global) continue;
            auto [it, added] = firstOfName_.try_emplace(lowerName(i), i);
            // lastOfName is used only at the index of a name's first symbol. With 0 a local foo, 1
            // a global Foo and 2 a global FOO, the global pass enters 1 and links 2 behind it, the
            // local pass appends 0: the chain is 1, 2, 0.
            if (!added) nextOfName_[lastOfName[it->second]] = i;
            lastOfName[it->second] = i;
        }
    }
}

void SymbolTable::sortByAddress() {
    // (value, rank) in one number: code before data, global before local, fewer leading
    // underscores; then the index.
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    keys.reserve(symbols_.size());
    for (uint32_t i = 0; i < symbols_.size(); ++i) {
        const Symbol& sym = symbols_[i];
        if (sym.kind == SymbolKind::Value) continue;
        // A lower rank wins: a local code symbol x gets 0x40, a global data symbol _x gets 0x81,
        // so the code comes first. The underscores are capped at 63 to stay below bit 6.
        uint64_t rank = (sym.kind == SymbolKind::Code ? 0u : 1u) << 7 |
                        (sym.global ? 0u : 1u) << 6 |
                        std::min<size_t>(leadingUnderscores(sym.name), 63);
        keys.emplace_back(uint64_t{sym.value} << 32 | rank, i);
    }
    std::sort(keys.begin(), keys.end());
    // One for each address: the first, which ranks best.
    for (const auto& [key, index] : keys) {
        auto value = static_cast<uint32_t>(key >> 32);
        if (!addresses_.empty() && addresses_.back() == value) continue;
        addresses_.push_back(value);
        byAddress_.push_back(index);
    }
}

std::string_view SymbolTable::lowerName(uint32_t index) const {
    return std::string_view(lowerNames_.data() + lowerStart_[index],
                            lowerStart_[index + 1] - lowerStart_[index]);
}

std::vector<const Symbol*> SymbolTable::named(std::string_view name) const {
    std::string lower;
    lower.reserve(name.size());
    for (char c : name) lower.push_back(asciiLower(c));
    std::vector<const Symbol*> found;
    auto it = firstOfName_.find(lower);
    if (it == firstOfName_.end()) return found;
    for (uint32_t i = it->second; i != kNoSymbol; i = nextOfName_[i]) found.push_back(&symbols_[i]);
    return found;
}

const Symbol* SymbolTable::find(std::string_view name) const {
    auto found = named(name);
    return found.empty() ? nullptr : found.front();
}

const Symbol* SymbolTable::at(uint32_t address) const {
    // The first address above the one asked for; the entry before it is the nearest at or below.
    auto above = std::upper_bound(addresses_.begin(), addresses_.end(), address);
    if (above == addresses_.begin()) return nullptr;
    const Symbol& s = symbols_[byAddress_[static_cast<size_t>(above - addresses_.begin()) - 1]];
    // Only that nearest symbol is tried: where it ends too early, an earlier one that would span
    // the address is not looked for.
    return address < s.reach ? &s : nullptr;
}

std::string SymbolTable::nameOf(uint32_t address) const {
    const Symbol* s = at(address);
    if (!s) return "";
    return s->name + symbolOffsetText(address - s->value);
}

std::string symbolOffsetText(uint32_t offset) {
    if (offset == 0) return "";
    return "+0x" + hexDigits(offset);
}

}  // namespace zqhost
