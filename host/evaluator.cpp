/*
 * Evaluates expressions of registers, symbols and numbers in unsigned 32-bit arithmetic, by
 * recursive descent. evaluate makes a Parser for one text, and its parse descends through sum,
 * product, unary and primary, each binding tighter than the one before. A failure travels back up
 * as an empty optional, with its message kept in error_. symbolNameProblem uses the same word and
 * number helpers as the parser, so the names it accepts are ones an expression can reach; a change
 * to the helpers changes both.
 */
#include "host/evaluator.h"

#include <cctype>
#include <cstdio>

namespace zqhost {
namespace {

// Expects the name in lower case. With eax at 0x12345678, "eax" gives the whole value, "ax"
// 0x5678, "ah" 0x56 and "al" 0x78. An empty result means only that this is no register, and the
// caller goes on to other meanings.
std::optional<uint32_t> registerValue(const Registers& r, const std::string& name) {
    for (const auto& w : kWideRegisters) {
        if (name == w.name) return r.*w.field;
        // ax, bx, ... ip, flags: the low word.
        if (name == w.name + 1) return r.*w.field & 0xFFFF;
    }
    static constexpr const char* kByteRegs[] = {"a", "b", "c", "d"};
    static constexpr uint32_t Registers::*kByteSource[] = {&Registers::eax, &Registers::ebx,
                                                           &Registers::ecx, &Registers::edx};
    for (int i = 0; i < 4; ++i) {
        if (name == std::string(kByteRegs[i]) + "l") return r.*kByteSource[i] & 0xFF;
        if (name == std::string(kByteRegs[i]) + "h") return (r.*kByteSource[i] >> 8) & 0xFF;
    }
    for (const auto& s : kSegmentRegisters) {
        if (name == s.name) return r.*s.field;
    }
    return std::nullopt;
}

// Decides where a word ends in an expression as well as which symbol names are accepted. The cast
// matters because isalnum is undefined for negative values.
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

// The digits of a number word (lower case) and their base: 0x1F, 1Fh, 0n31 or plain 1F.
bool numberDigits(const std::string& word, std::string& digits, unsigned& base) {
    // Hexadecimal is the default, so "10" is 16. A trailing h counts as a suffix only after a
    // leading digit: "0ffh" is 255, while "ffh" keeps its h and is no number. A bare "0x" or "0n"
    // fails too, as a prefix needs at least one character after it.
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
        // 99 is above both bases, so the one comparison below refuses foreign characters as well
        // as a letter in a decimal number.
        unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                         : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                                : 99;
        if (digit >= base) return false;
    }
    return true;
}

// Good for one parse: pos_ only moves forward and error_ is not reset. It holds a view of the text
// and a reference to the context, so both must outlive it.
class Parser {
  public:
    Parser(std::string_view text, const EvalContext& context) : text_(text), context_(context) {}

    std::optional<uint32_t> parse(std::string& error) {
        auto value = sum();
        skipBlanks();
        // Trailing blanks are fine, but in "1 2" the value ends after the 1 and the rest is
        // refused.
        if (value && pos_ != text_.size()) fail("unexpected text in the expression");
        if (!value || !error_.empty()) {
            error = error_.empty() ? "cannot read the expression" : error_;
            return std::nullopt;
        }
        return value;
    }

  private:
    void skipBlanks() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    // Consumes the character only on a match. Blanks before it are skipped either way, which does
    // no harm since every reader skips them.
    bool take(char c) {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // The first message wins, so the failure closest to the cause is reported. Returning the empty
    // optional lets callers fail in one statement.
    std::optional<uint32_t> fail(const std::string& message) {
        if (error_.empty()) error_ = message;
        return std::nullopt;
    }

    // The loop groups from the left: 9-4-3 is 2. Results wrap at 32 bits, so 0-1 is 0xFFFFFFFF.
    std::optional<uint32_t> sum() {
        auto value = product();
        while (value) {
            if (take('+')) {
                auto rhs = product();
                if (!rhs) return rhs;
                *value += *rhs;
            } else if (take('-')) {
                auto rhs = product();
                if (!rhs) return rhs;
                *value -= *rhs;
            } else {
                break;
            }
        }
        return value;
    }

    std::optional<uint32_t> product() {
        auto value = unary();
        while (value) {
            if (take('*')) {
                auto rhs = unary();
                if (!rhs) return rhs;
                *value *= *rhs;
            } else if (take('/')) {
                auto rhs = unary();
                if (!rhs) return rhs;
                // Tested before dividing, as dividing by zero is undefined in C++. The division is
                // unsigned: -8/2 is 0xFFFFFFF8/2, or 0x7FFFFFFC.
                if (*rhs == 0) return fail("division by zero");
                *value /= *rhs;
            } else {
                break;
            }
        }
        return value;
    }

    // Calls itself after a minus, so --5 and 2*-3 both read. A parenthesis starts again at sum,
    // the loosest level.
    std::optional<uint32_t> unary() {
        if (take('-')) {
            auto value = unary();
            if (value) *value = 0u - *value;
            return value;
        }
        if (take('(')) {
            auto value = sum();
            if (value && !take(')')) return fail("missing closing parenthesis");
            return value;
        }
        return primary();
    }

    // The order settles ambiguous words: register, then symbol, then number. A symbol "add" hides
    // the number 0xADD, which can still be written 0add. The symbols' keys must be in lower case
    // to be found, and either table may be absent.
    std::optional<uint32_t> primary() {
        skipBlanks();
        size_t start = pos_;
        while (pos_ < text_.size() && isWordCharacter(text_[pos_])) ++pos_;
        std::string word(text_.substr(start, pos_ - start));
        if (word.empty()) return fail("a value is missing");
        std::string lower = lowerCase(word);
        if (context_.registers) {
            if (auto value = registerValue(*context_.registers, lower)) return value;
        }
        if (context_.symbols) {
            auto it = context_.symbols->find(lower);
            if (it != context_.symbols->end()) return it->second;
        }
        return number(lower);
    }

    std::optional<uint32_t> number(const std::string& word) {
        std::string digits;
        unsigned base = 16;
        if (!numberDigits(word, digits, base)) return fail("unknown name in the expression");
        uint64_t value = 0;
        for (char c : digits) {
            unsigned digit =
                c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
            value = value * base + digit;
            // Checked after each digit: the value before it fits 32 bits, so one more digit cannot
            // overflow the 64-bit sum.
            if (value > 0xFFFFFFFFULL) return fail("number too large");
        }
        return static_cast<uint32_t>(value);
    }

    std::string_view text_;
    const EvalContext& context_;
    size_t pos_ = 0;
    std::string error_;
};

}  // namespace

std::optional<uint32_t> evaluate(std::string_view expression, const EvalContext& context,
                                 std::string& error) {
    return Parser(expression, context).parse(error);
}

// The value in both bases: "1F" gives "= 31 (0x0000001F)".
std::string evaluatorAnswer(std::string_view expression, const EvalContext& context) {
    std::string error;
    auto value = evaluate(expression, context, error);
    if (!value) return "Error: " + error;
    char text[64];
    std::snprintf(text, sizeof text, "= %u (0x%08X)", *value, *value);
    return text;
}

std::string symbolNameProblem(std::string_view name) {
    if (name.empty()) return "it is empty";
    for (char c : name) {
        if (!isWordCharacter(c))
            return "the evaluator reads a name only from letters, digits, _, $, @ and ?";
    }
    std::string lower = lowerCase(name);
    // Only whether the name is known counts here, so zeroed registers will do.
    if (registerValue(Registers{}, lower)) return "it is a register name";
    std::string digits;
    unsigned base = 16;
    // Symbols are looked up before numbers, so a name such as "add" would take the place of 0xADD.
    if (numberDigits(lower, digits, base))
        return base == 10 ? "it reads as a decimal number" : "it reads as a hexadecimal number";
    return "";
}

}  // namespace zqhost
