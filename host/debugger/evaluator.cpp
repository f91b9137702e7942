#include "host/debugger/evaluator.h"

#include <cctype>
#include <iterator>

#include "host/common/hex.h"
#include "host/common/symbolname.h"

namespace zqhost {
namespace {

std::optional<uint32_t> registerValue(const Registers& r, const std::string& name) {
    // Adding 1 to w.name skips its first letter, so eax also answers to ax: with EAX at
    // 0x11223344, ax is 0x3344.
    for (const auto& w : kWideRegisters) {
        if (name == w.name) return r.*w.field;
        // ax, bx, ... ip, flags: the low word.
        if (name == w.name + 1) return r.*w.field & 0xFFFF;
    }
    // With EAX at 0x11223344, al is 0x44 and ah is 0x33.
    for (size_t i = 0; i < std::size(kByteRegisterLetters); ++i) {
        if (name.size() != 2 || name[0] != kByteRegisterLetters[i]) continue;
        if (name[1] == 'l') return r.*kByteRegisterSources[i] & 0xFF;
        if (name[1] == 'h') return (r.*kByteRegisterSources[i] >> 8) & 0xFF;
    }
    for (const auto& s : kSegmentRegisters) {
        if (name == s.name) return r.*s.field;
    }
    return std::nullopt;
}

class Parser {
  public:
    Parser(std::string_view text, const EvalContext& context) : text_(text), context_(context) {}

    std::optional<uint32_t> parse(std::string& error) {
        auto value = sum();
        skipBlanks();
        // The whole text has to be used up: "1 2" stops after the 1 and is an error, not 1.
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
    bool take(char c) {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    std::optional<uint32_t> fail(const std::string& message) {
        // The first message is kept, as it is nearest to the cause.
        if (error_.empty()) error_ = message;
        return std::nullopt;
    }

    std::optional<uint32_t> sum() {
        auto value = product();
        // Looping rather than recursing on the right groups from the left: 10 - 4 - 2 is (0x10 -
        // 4) - 2 = 0xA.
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
                // Division is unsigned, so -4 / 2 is 0xFFFFFFFC / 2 = 0x7FFFFFFE.
                if (*rhs == 0) return fail("division by zero");
                *value /= *rhs;
            } else {
                break;
            }
        }
        return value;
    }

    std::optional<uint32_t> unary() {
        if (take('-')) {
            auto value = unary();
            // Negation is modulo 2^32: -1 gives 0xFFFFFFFF.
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

    std::optional<uint32_t> primary() {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == '\'') return quotedName();
        size_t start = pos_;
        while (pos_ < text_.size() && isWordCharacter(text_[pos_])) ++pos_;
        std::string word(text_.substr(start, pos_ - start));
        if (word.empty()) return fail("a value is missing");
        std::string lower = lowerCase(word);
        if (context_.registers) {
            if (auto value = registerValue(*context_.registers, lower)) return value;
        }
        std::string digits;
        unsigned base = 16;
        if (numberDigits(lower, digits, base)) return number(digits, base);
        if (const Symbol* symbol = context_.symbols ? context_.symbols->find(lower) : nullptr)
            return symbol->value;
        // A symbol's name with characters no bare name holds (start.flat, foo.cold).
        size_t end = text_.find_first_of(" \t+-*/()", start);
        std::string_view whole =
            text_.substr(start, end == std::string_view::npos ? end : end - start);
        if (whole.size() > word.size() && context_.symbols && context_.symbols->find(whole))
            return fail("write the name in single quotes: '" + std::string(whole) + "'");
        return fail("unknown name in the expression");
    }

    // 'NAME': a symbol by its name, whatever it holds but a quote.
    std::optional<uint32_t> quotedName() {
        size_t close = text_.find('\'', pos_ + 1);
        if (close == std::string_view::npos) return fail("a quoted name is not closed with '");
        std::string_view name = text_.substr(pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
        if (name.empty()) return fail("a quoted name is empty");
        if (const Symbol* symbol = context_.symbols ? context_.symbols->find(name) : nullptr)
            return symbol->value;
        return fail("no symbol is named '" + std::string(name) + "'");
    }

    std::optional<uint32_t> number(const std::string& digits, unsigned base) {
        uint64_t value = 0;
        for (char c : digits) {
            value = value * base + static_cast<unsigned>(hexDigitValue(c));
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

std::string evaluatorAnswer(std::string_view expression, const EvalContext& context) {
    std::string error;
    auto value = evaluate(expression, context, error);
    if (!value) return "Error: " + error;
    // A value of 0x10 reads "= 16 (0x00000010)".
    return "= " + std::to_string(*value) + " (0x" + hexDigits(*value, 8) + ")";
}

}  // namespace zqhost
