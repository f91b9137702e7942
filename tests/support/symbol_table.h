// Symbol tables for tests: names and values as a target file's variables (known by name) or
// as a symbol file's places.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/debuggee/symbols.h"

namespace zqtest {

struct SymbolRow {
    const char* name;
    uint32_t value;
    uint32_t size = 0;  // 0: up to the next one (or 0x1000 past the last)
    zqhost::SymbolKind kind = zqhost::SymbolKind::Value;
    bool global = true;
};

// One file of `rows`, named `file`; each unsized place reaches the next one's address.
inline zqhost::SymbolTable symbolTable(std::initializer_list<SymbolRow> rows,
                                       const std::string& file = "test.map") {
    zqhost::SymbolFile f{file, {}};
    for (const SymbolRow& row : rows) {
        zqhost::Symbol s;
        s.name = row.name;
        s.value = row.value;
        s.size = row.size;
        s.kind = row.kind;
        s.global = row.global;
        f.symbols.push_back(std::move(s));
    }
    for (auto& s : f.symbols) {
        uint64_t next = uint64_t{s.value} + 0x1000;
        for (const auto& other : f.symbols)
            if (other.kind != zqhost::SymbolKind::Value && other.value > s.value &&
                other.value < next)
                next = other.value;
        s.reach = s.size ? uint64_t{s.value} + s.size : next;
    }
    std::vector<zqhost::SymbolFile> files;
    files.push_back(std::move(f));
    return zqhost::SymbolTable(std::move(files));
}

}  // namespace zqtest
