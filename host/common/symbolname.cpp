/*
 * Decides whether the evaluator would read a symbol's name as that name. symbolNameProblem tests
 * the characters, then lowers the case, since isRegisterName and numberDigits compare with
 * lower-case forms, and answers with the first reason against the name.
 */
#include "host/common/symbolname.h"

#include <cctype>

#include "host/common/hex.h"

namespace zqhost {

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '@' ||
           c == '?';
}

std::string lowerCase(std::string_view text) {
    std::string lower;
    for (char c : text)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower;
}

bool isRegisterName(std::string_view lower) {
    // Each wide name is tried with and without its first letter, so "eax" and "ax", "eflags" and
    // "flags" match alike.
    for (std::string_view wide : kWideRegisterNames)
        if (lower == wide || lower == wide.substr(1)) return true;
    if (lower.size() == 2 && (lower[1] == 'l' || lower[1] == 'h'))
        for (char letter : kByteRegisterLetters)
            if (lower[0] == letter) return true;
    for (std::string_view segment : kSegmentRegisterNames)
        if (lower == segment) return true;
    return false;
}

// "1fh" gives "1f" in base 16 and "0n31" gives "31" in base 10, while "0n1f" fails, as f is no
// decimal digit. A plain "add" passes as hexadecimal; "beh" does not, because the h form must
// begin with a digit. When the answer is false, digits and base have been overwritten all the
// same.
bool numberDigits(const std::string& word, std::string& digits, unsigned& base) {
    digits = word;
    base = 16;
    if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'x') {
        digits = digits.substr(2);
    } else if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'n') {
        digits = digits.substr(2);
        base = 10;
    } else if (digits.size() > 1 && digits.back() == 'h' &&
               std::isdigit(static_cast<unsigned char>(digits[0]))) {
        digits.pop_back();
    }
    if (digits.empty()) return false;
    for (char c : digits) {
        int digit = hexDigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
    }
    return true;
}

std::string symbolNameProblem(std::string_view name) {
    if (name.empty()) return "it is empty";
    for (char c : name) {
        if (!isWordCharacter(c))
            return "the evaluator reads a name only from letters, digits, _, $, @ and ?";
    }
    std::string lower = lowerCase(name);
    if (isRegisterName(lower)) return "it is a register name";
    std::string digits;
    unsigned base = 16;
    if (numberDigits(lower, digits, base))
        return base == 10 ? "it reads as a decimal number" : "it reads as a hexadecimal number";
    return "";
}

}  // namespace zqhost
