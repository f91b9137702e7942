// The debugger's expression evaluator: any expression of up to the 4 KB the debugger reads
// gives a value or an error message, and its answer as the plug-in receives it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/debugger/evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x1000) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    static const zqhost::Registers registers = [] {
        zqhost::Registers r;
        r.eax = 0x11170;
        r.cs = 0x87;
        return r;
    }();
    static const zqhost::SymbolTable symbols = [] {
        std::vector<zqhost::SymbolFile> files(1);
        for (auto [name, value] : {std::pair{"_table", 0x97u}, std::pair{"_counter", 0x1234u},
                                   std::pair{"add", 0x5000u}, std::pair{"start.flat", 0x6000u}}) {
            zqhost::Symbol s;
            s.name = name;
            s.value = value;
            s.reach = value + 0x10;
            files[0].symbols.push_back(s);
        }
        return zqhost::SymbolTable(std::move(files));
    }();
    zqhost::EvalContext context{&registers, &symbols};
    std::string error;
    auto value = zqhost::evaluate(text, context, error);
    if (!value && error.empty()) std::abort();
    std::string answer = zqhost::evaluatorAnswer(text, context);
    if (answer.empty()) std::abort();
    return 0;
}
