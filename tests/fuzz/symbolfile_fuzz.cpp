// The text symbol files of --symbols (System.map, nm, nm -S, kallsyms): any bytes give the
// symbols or one line of error, and the table made of them names each place's own address by
// a symbol at or below it, within its reach, and finds each name again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/errors.h"
#include "host/debuggee/symbolfile.h"
#include "host/debuggee/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    zqhost::SymbolFile file;
    try {
        file = zqhost::readSymbolText(text, "f.map", 0x1000);
    } catch (const zqhost::InputError& e) {
        std::string what = e.what();
        if (what.rfind("f.map", 0) != 0 || what.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    std::vector<zqhost::SymbolFile> files;
    files.push_back(file);
    zqhost::SymbolTable table(std::move(files));
    for (const zqhost::Symbol& s : file.symbols) {
        if (!table.find(s.name)) std::abort();
        if (s.kind == zqhost::SymbolKind::Value) continue;
        const zqhost::Symbol* at = table.at(s.value);
        if (!at || at->value != s.value || at->reach <= s.value) std::abort();
    }
    return 0;
}
