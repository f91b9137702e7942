// The debugger's expression evaluator, behind the information block's EvalFunc.
//
// Syntax: hexadecimal numbers (optionally with a 0x prefix or an h suffix), decimal numbers
// with a 0n prefix, register names (eax ... gs, ax, al, ah ...), the debuggee's symbols, the
// operators + - * / with the usual precedence, unary minus and parentheses. Names are matched
// without regard to case. A word is a register where it names one, else a number where it
// reads as one (`add` and `face` are hexadecimal numbers whatever the symbols), else a symbol;
// a name in single quotes ('add', 'start.flat') is always a symbol's, whatever its characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/debuggee/registers.h"
#include "host/debuggee/symbols.h"

namespace zqhost {

struct EvalContext {
    const Registers* registers = nullptr;
    const SymbolTable* symbols = nullptr;
};

// The value, or nullopt with `error` set.
std::optional<uint32_t> evaluate(std::string_view expression, const EvalContext& context,
                                 std::string& error);

// The evaluator's answer as the result buffer receives it: the value is the first word that
// begins with a digit, in decimal; an error message holds no such word.
std::string evaluatorAnswer(std::string_view expression, const EvalContext& context);

}  // namespace zqhost
