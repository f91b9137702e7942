// Typed text turned into data: numbers through the debugger's own expression evaluator, whose
// answer is a text with the value in it, and search patterns through a small grammar of
// hexadecimal bytes and quoted strings.
#pragma once

#include <cstdint>

#include "rules/pattern.h"

namespace zquser {

// The size of the buffer the evaluator writes its answer into; callers provide it holding the
// empty string.
inline constexpr uint16_t kResultTextSize = 100;
// The most bytes a search pattern holds.
using rules::kPatternBytes;

// Hands the expression to the debugger's evaluator, which writes its answer into resultText
// (kResultTextSize bytes). Without an evaluator, or when the expression cannot be passed to it,
// resultText is left as it was.
void evaluate(const char* expression, char* resultText);

// The leading decimal digits of the first blank-separated word of the answer that begins with
// a digit, saturating at 0xFFFFFFFF; 0 when there is no such word.
uint32_t numberFromResult(const char* resultText);

// Bytes of a search text into out; returns how many (0 to kPatternBytes). Outside quotes a run
// of hexadecimal digits gives one byte (its low eight bits); between apostrophes or double
// quotes, each character gives its code. Blanks are never part of a pattern. The grammar is the
// shared one (rules/pattern.h), which the debugger's `find` reads too.
int parsePattern(const char* text, uint8_t out[kPatternBytes]);

bool isHexDigit(unsigned c);

}  // namespace zquser
