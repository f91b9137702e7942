// print sym: the symbols of a name, or the symbol that names an address.
#pragma once

#include <string>
#include <string_view>

#include "host/debuggee/symbols.h"
#include "host/debugger/address.h"

namespace zqhost {

// The answer to `print sym WORD`, a header line and a line per symbol: ADDRESS KIND SIZE SYMBOL
// FILE. WORD is a name where it is one the evaluator reads as a symbol (a plain name that is
// no register and no number, or one in single quotes): every symbol of that name, the one the
// evaluator takes first. Otherwise it is an address (address.h, against `scope`): the symbol
// that names it, with the offset past it. Throws AddressError for a word that is neither, and
// for an address no symbol names.
std::string symbolLines(const SymbolTable& symbols, const AddressScope& scope,
                        std::string_view word);

}  // namespace zqhost
