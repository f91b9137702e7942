// The words of the debugger's expressions as far as names go, and the rule for a target's
// symbol names that follows from them: a symbol is worth having only when the evaluator reads
// it as itself, never as a register or a number. The target loader and the evaluator both
// take the words' forms from here, so that the rule cannot drift from what is read.
#pragma once

#include <string>
#include <string_view>

namespace zqhost {

// The register names as targets and the evaluator spell them (lower case): the 32-bit
// registers, whose names without the `e` are their low words (ax ... ip, flags), and the
// segment registers. al/ah ... dl/dh are the byte halves of eax ... edx.
inline constexpr const char* kWideRegisterNames[] = {"eax", "ebx", "ecx", "edx", "esi",
                                                     "edi", "ebp", "esp", "eip", "eflags"};
inline constexpr const char* kSegmentRegisterNames[] = {"cs", "ds", "es", "fs", "gs", "ss"};
inline constexpr char kByteRegisterLetters[] = {'a', 'b', 'c', 'd'};

// A character a name is made of: letters, digits, _ $ @ ?.
bool isWordCharacter(char c);
std::string lowerCase(std::string_view text);

// Whether `lower` (lower case) names a register or a part of one.
bool isRegisterName(std::string_view lower);

// The digits of a number word (lower case) and their base: 0x1F, 1Fh, 0n31 or plain 1F; false
// when the word is no number.
bool numberDigits(const std::string& word, std::string& digits, unsigned& base);

// Why a symbol of this name would never be what the evaluator reads for it ("it is a register
// name", "it reads as a hexadecimal number" ...), or an empty text when it can be used.
std::string symbolNameProblem(std::string_view name);

}  // namespace zqhost
