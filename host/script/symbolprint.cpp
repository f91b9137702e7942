/*
 * Answers a symbol query in one of two ways, chosen by the word's form. A word that reads as a
 * name lists every symbol of that name; any other is resolved to a linear address and the one
 * symbol covering it is printed. The choice is final: an unknown name throws and is not retried as
 * an address.
 */
#include "host/script/symbolprint.h"

#include <cstdio>

#include "host/common/hex.h"
#include "host/common/symbolname.h"

namespace zqhost {
namespace {

const char* kindText(SymbolKind kind) {
    switch (kind) {
        case SymbolKind::Code:
            return "code";
        case SymbolKind::Data:
            return "data";
        case SymbolKind::Value:
            break;
    }
    return "value";
}

std::string line(const SymbolTable& symbols, uint32_t address, const Symbol& s) {
    char head[32];
    // A size of zero prints as a dash.
    std::snprintf(head, sizeof head, "%08X %-5s %-8s ", static_cast<unsigned>(address),
                  kindText(s.kind), s.size ? hexDigits(s.size, 8).c_str() : "-");
    // The offset is zero for a lookup by name, which passes the symbol's own value; address 1004
    // in a symbol at 1000 gives 4.
    return head + s.name + symbolOffsetText(address - s.value) + " " + symbols.fileName(s) + "\n";
}

// The name WORD gives where the evaluator reads it as a symbol's; empty otherwise.
std::string_view nameIn(std::string_view word) {
    // Quotes skip the register and number tests below, so 'eax' is looked up as a symbol. The
    // result is a view into the caller's word.
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
        return word.substr(1, word.size() - 2);
    for (char c : word)
        if (!isWordCharacter(c)) return {};
    std::string lower = lowerCase(word);
    std::string digits;
    unsigned base = 16;
    if (word.empty() || isRegisterName(lower) || numberDigits(lower, digits, base)) return {};
    return word;
}

}  // namespace

std::string symbolLines(const SymbolTable& symbols, const AddressScope& scope,
                        std::string_view word) {
    std::string text = "ADDRESS  KIND  SIZE     SYMBOL FILE\n";
    std::string_view name = nameIn(word);
    if (!name.empty()) {
        auto named = symbols.named(name);
        if (named.empty())
            throw AddressError("'" + std::string(word) + "': no symbol has that name");
        for (const Symbol* s : named) text += line(symbols, s->value, *s);
        return text;
    }
    uint32_t address = resolveAddress(word, scope).linear();
    const Symbol* s = symbols.at(address);
    if (!s)
        throw AddressError("'" + std::string(word) + "': no symbol names " + hexDigits(address, 8));
    return text + line(symbols, address, *s);
}

}  // namespace zqhost
