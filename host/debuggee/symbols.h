// The debuggee's symbols: the names its files give its addresses (--symbols: an ELF file's
// symbol table, a System.map or an nm listing, symbolfile.h) and a target file's variables,
// looked up by name as the evaluator reads one and by address as the code pane names one.
// Addresses are linear. The table is two sorted vectors, each searched by halves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zqhost {

// What a symbol's value is: a place in code or in data, whose name an address there is given,
// or a value alone (an absolute symbol, a target file's variable), known by its name only.
enum class SymbolKind : uint8_t { Code, Data, Value };

struct Symbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;  // in bytes; 0 when the file does not say
    // The addresses the symbol names are [value, reach): its size where the file gives one,
    // else up to what follows it in its file (symbolfile.h says what); none for a value.
    uint64_t reach = 0;
    SymbolKind kind = SymbolKind::Code;
    bool global = false;
    uint32_t file = 0;  // the table's file it comes from (SymbolTable::fileName)
};

// The symbols one file gives, and the file's name as lists show it.
struct SymbolFile {
    std::string name;
    std::vector<Symbol> symbols;
};

class SymbolTable {
  public:
    SymbolTable() = default;
    // Earlier files' symbols, and earlier ones of a file, go first where a name or an
    // address has more than one.
    explicit SymbolTable(std::vector<SymbolFile> files);
    // Moved, never copied: its name index looks into its own storage.
    SymbolTable(SymbolTable&&) = default;
    SymbolTable& operator=(SymbolTable&&) = default;
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    bool empty() const { return symbols_.empty(); }
    size_t size() const { return symbols_.size(); }
    const std::string& fileName(const Symbol& symbol) const { return files_.at(symbol.file); }

    // The symbols of a name, without regard to case: a global one first, then in the order
    // they were given. find is the first of them, the evaluator's; null for none.
    std::vector<const Symbol*> named(std::string_view name) const;
    const Symbol* find(std::string_view name) const;

    // The symbol that names `address`: the nearest at or below it of those that name places,
    // where its reach holds the address; null for none. At an address with several, the one
    // a reader would look for: code before data, global before local, a name with fewer
    // leading underscores, then the first given.
    const Symbol* at(uint32_t address) const;
    // "name+0x1A", "name" at the symbol's own address; empty where no symbol names it.
    std::string nameOf(uint32_t address) const;

  private:
    std::string_view lowerName(uint32_t index) const;
    void indexNames();
    void sortByAddress();

    std::vector<Symbol> symbols_;
    std::vector<std::string> files_;
    // Each symbol's name in lower case (ASCII letters), one after another:
    // [lowerStart_[i], lowerStart_[i+1]). A vector's storage stays where it is when the table
    // is moved, so the index's keys may look into it.
    std::vector<char> lowerNames_;
    std::vector<uint32_t> lowerStart_;
    static constexpr uint32_t kNoSymbol = 0xFFFFFFFF;
    std::unordered_map<std::string_view, uint32_t> firstOfName_;
    std::vector<uint32_t> nextOfName_;
    // The places' symbols by address, one for each address: their values, and their indices.
    std::vector<uint32_t> addresses_;
    std::vector<uint32_t> byAddress_;
};

// "+0x1A" for an offset past a symbol, nothing for 0: how a name and its offset are written.
std::string symbolOffsetText(uint32_t offset);

}  // namespace zqhost
