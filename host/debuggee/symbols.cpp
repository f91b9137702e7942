#include "host/debuggee/symbols.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <tuple>

#include "host/common/hex.h"

namespace zqhost {
namespace {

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
        for (char c : s.name)
            lowerNames_.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    lowerStart_.push_back(static_cast<uint32_t>(lowerNames_.size()));

    byName_.resize(symbols_.size());
    std::iota(byName_.begin(), byName_.end(), 0u);
    std::sort(byName_.begin(), byName_.end(), [this](uint32_t a, uint32_t b) {
        std::string_view na = lowerName(a), nb = lowerName(b);
        if (na != nb) return na < nb;
        return std::tuple(!symbols_[a].global, a) < std::tuple(!symbols_[b].global, b);
    });

    for (uint32_t i = 0; i < symbols_.size(); ++i)
        if (symbols_[i].kind != SymbolKind::Value) byAddress_.push_back(i);
    auto rank = [this](uint32_t i) {
        const Symbol& s = symbols_[i];
        return std::tuple(s.value, s.kind != SymbolKind::Code, !s.global,
                          leadingUnderscores(s.name), i);
    };
    std::sort(byAddress_.begin(), byAddress_.end(),
              [&rank](uint32_t a, uint32_t b) { return rank(a) < rank(b); });
    // One for each address: the first, which ranks best.
    auto last = std::unique(byAddress_.begin(), byAddress_.end(), [this](uint32_t a, uint32_t b) {
        return symbols_[a].value == symbols_[b].value;
    });
    byAddress_.erase(last, byAddress_.end());
    addresses_.reserve(byAddress_.size());
    for (uint32_t i : byAddress_) addresses_.push_back(symbols_[i].value);
}

std::string_view SymbolTable::lowerName(uint32_t index) const {
    return std::string_view(lowerNames_)
        .substr(lowerStart_[index], lowerStart_[index + 1] - lowerStart_[index]);
}

std::vector<const Symbol*> SymbolTable::named(std::string_view name) const {
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    auto first =
        std::lower_bound(byName_.begin(), byName_.end(), lower,
                         [this](uint32_t i, const std::string& n) { return lowerName(i) < n; });
    std::vector<const Symbol*> found;
    for (auto it = first; it != byName_.end() && lowerName(*it) == lower; ++it)
        found.push_back(&symbols_[*it]);
    return found;
}

const Symbol* SymbolTable::find(std::string_view name) const {
    auto found = named(name);
    return found.empty() ? nullptr : found.front();
}

const Symbol* SymbolTable::at(uint32_t address) const {
    auto above = std::upper_bound(addresses_.begin(), addresses_.end(), address);
    if (above == addresses_.begin()) return nullptr;
    const Symbol& s = symbols_[byAddress_[static_cast<size_t>(above - addresses_.begin()) - 1]];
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
