// The symbol files' common part and their text form; symbolelf.cpp reads ELF files.
#include "host/debuggee/symbolfile.h"

#include <unistd.h>

#include <algorithm>

#include "host/common/errors.h"
#include "host/common/files.h"
#include "host/common/hex.h"
#include "host/common/peertext.h"
#include "host/debuggee/symbolelf.h"

namespace zqhost {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The next word of `line` from `at` on, `at` left behind it.
std::string_view nextWord(std::string_view line, size_t& at) {
    while (at < line.size() && isBlank(line[at])) ++at;
    size_t start = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    // Empty at the end of the line, which line() takes for a missing word.
    return line.substr(start, at - start);
}

// What nm's type letter says of a symbol.
enum class TypeMeaning { Code, Data, Value, LeftOut, Unknown };

// Case cannot be folded here: 'i' is code and 'n' and 'u' are data, while 'I', 'N' and 'U' are
// left out.
TypeMeaning typeMeaning(char type) {
    switch (type) {
        case 'T':
        case 't':
        case 'W':
        case 'w':
        case 'i':
            return TypeMeaning::Code;
        case 'D':
        case 'd':
        case 'B':
        case 'b':
        case 'R':
        case 'r':
        case 'G':
        case 'g':
        case 'S':
        case 's':
        case 'V':
        case 'v':
        case 'n':
        case 'p':
        case 'u':
            return TypeMeaning::Data;
        case 'A':
        case 'a':
        case 'C':
        case 'c':
            return TypeMeaning::Value;
        case 'U':
        case 'N':
        case '-':
        case '?':
        case 'I':
            return TypeMeaning::LeftOut;
        default:
            return TypeMeaning::Unknown;
    }
}

// Judges each line alone; what depends on the other symbols waits for setReaches. file_ refers to
// the caller's string, which must outlive the reader.
class TextReader {
  public:
    TextReader(const std::string& file, uint32_t bias) : file_(file), bias_(bias) {}

    // One line, its symbol added to `symbols` where it gives one.
    void line(std::string_view text, long number, std::vector<Symbol>& symbols) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        size_t at = 0;
        std::string_view words[4];
        for (auto& w : words) w = nextWord(text, at);
        if (words[0].empty()) return;
        // nm's heading of each file when it lists several ("prog.o:").
        if (words[1].empty() && words[0].back() == ':') return;
        // No address: an undefined symbol ("         U printf").
        if (words[0].size() == 1 && !words[1].empty() && words[2].empty()) {
            if (typeMeaning(words[0][0]) == TypeMeaning::Unknown) fail(number, badLine(text));
            return;
        }
        // "1000 20 T main" has a size, "1000 T main" has none. The second word is tested as well
        // because in "1000 T x" the third, the name, is one letter long too.
        bool sized = words[1].size() != 1 && words[2].size() == 1;
        std::string_view type = sized ? words[2] : words[1];
        std::string_view name = sized ? words[3] : words[2];
        if (type.size() != 1 || name.empty()) fail(number, badLine(text));
        uint32_t value = address(words[0], number, "address");
        // What follows the name after a tab is left aside: kallsyms's [module], nm -l's file.
        size_t nameEnd = static_cast<size_t>(name.data() + name.size() - text.data());
        // The words are views into `text`, so the name's end is an offset in it. Blanks after the
        // name pass, and "1000 T main extra" fails.
        if (nameEnd < text.size() && text[nameEnd] != '\t' && !nextWord(text, nameEnd).empty())
            fail(number, "unexpected text after the name '" + peerText(name) + "'");
        TypeMeaning meaning = typeMeaning(type[0]);
        if (meaning == TypeMeaning::Unknown)
            fail(number, "'" + peerText(type) + "' is not one of nm's symbol types");
        // Only now, so a left-out symbol's line must still be well formed.
        if (meaning == TypeMeaning::LeftOut) return;
        Symbol s;
        s.value = value;
        if (sized) s.size = address(words[1], number, "size");
        s.kind = meaning == TypeMeaning::Code   ? SymbolKind::Code
                 : meaning == TypeMeaning::Data ? SymbolKind::Data
                                                : SymbolKind::Value;
        s.global = type[0] >= 'A' && type[0] <= 'Z';
        // The sum wraps at 32 bits, so a bias of 0xFFFFF000 moves an address down by 0x1000.
        if (s.kind != SymbolKind::Value) s.value += bias_;  // a value is no address
        for (char c : name) {
            // Where char is signed, bytes from 0x80 on are negative and would count as below 0x20;
            // unsigned, a UTF-8 name passes.
            auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F)
                fail(number, "the name '" + peerText(name) + "' holds a control character");
        }
        s.name = std::string(name);
        symbols.push_back(std::move(s));
    }

    [[noreturn]] void fail(long number, const std::string& what) const {
        throw InputError::at(file_, number, what);
    }

  private:
    static std::string badLine(std::string_view text) {
        return "expected ADDRESS TYPE NAME (nm's or System.map's form), found '" + peerText(text) +
               "'";
    }

    uint32_t address(std::string_view digits, long number, const char* what) const {
        // Sixteen digits fill 64 bits, so a zero-padded 0000000000401000 is read as 0x401000, and
        // a longer word is reported as no number.
        auto value = digits.size() <= 16 ? readHex(digits) : std::nullopt;
        if (!value) fail(number, "'" + peerText(digits) + "' is not a hexadecimal " + what);
        if (*value > 0xFFFFFFFF)
            fail(number, "the " + std::string(what) + " " + hexNumber(*value) +
                             " lies past 4 GiB: this is a 64-bit program's file");
        return static_cast<uint32_t>(*value);
    }

    const std::string& file_;
    uint32_t bias_;
};

// Each unsized symbol's reach: to the next place in the file, the last one `lastReach` on.
void setReaches(std::vector<Symbol>& symbols, uint32_t lastReach) {
    // Sized symbols' addresses count too, as they also end the unsized symbol before them. Values
    // are no places and stay out.
    std::vector<uint32_t> places;
    places.reserve(symbols.size());
    for (const Symbol& s : symbols)
        if (s.kind != SymbolKind::Value) places.push_back(s.value);
    std::sort(places.begin(), places.end());
    for (Symbol& s : symbols) {
        if (s.kind == SymbolKind::Value) {
            s.reach = s.value;  // names no address
            continue;
        }
        if (s.size != 0) {
            s.reach = uint64_t{s.value} + s.size;
            continue;
        }
        // Symbols at the same address are skipped: unsized ones at 0x1000, 0x1000 and 0x1040 make
        // the first two both reach 0x1040. The text tells no section ends, so a gap between
        // sections falls to the symbol before it.
        auto next = std::upper_bound(places.begin(), places.end(), s.value);
        s.reach = next != places.end() ? *next : uint64_t{s.value} + lastReach;
    }
}

}  // namespace

// The last '@' splits off a hexadecimal bias: "prog@0x10000" gives "prog" and 0x10000. When what
// follows is no such number, as in "lib@home", the '@' belongs to the path and the bias is 0. A
// leading '@' would leave no path, so it is kept too.
SymbolFileName splitSymbolFileName(const std::string& text) {
    size_t at = text.rfind('@');
    if (at == std::string::npos || at == 0) return {text, 0};
    std::string_view bias = std::string_view(text).substr(at + 1);
    if (bias.size() > 2 && bias[0] == '0' && (bias[1] == 'x' || bias[1] == 'X'))
        bias.remove_prefix(2);
    // Eight digits are 32 bits, so the cast loses nothing.
    auto value = bias.size() <= 8 ? readHex(bias) : std::nullopt;
    if (!value) return {text, 0};
    return {text.substr(0, at), static_cast<uint32_t>(*value)};
}

SymbolFile readSymbolText(std::string_view text, const std::string& file, uint32_t bias) {
    SymbolFile out{file, {}};
    TextReader reader(file, bias);
    // Looked for before parsing, so a binary file is named as one instead of failing as a bad
    // line.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        throw InputError(file + ": neither an ELF file nor a text file (a NUL byte at offset " +
                         std::to_string(nul) + ")");
    out.symbols.reserve(text.size() / 32);
    long number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline; where it has one, `at` then equals the size and no
        // empty line is read.
        if (end == std::string_view::npos) end = text.size();
        reader.line(text.substr(at, end - at), ++number, out.symbols);
        at = end + 1;
    }
    if (out.symbols.empty()) throw InputError(file + ": it holds no symbols");
    setReaches(out.symbols, kLastSymbolReach);
    return out;
}

SymbolFile readSymbolFile(const SymbolFileName& name) {
    const std::string& path = name.path;
    std::string reason;
    int fd = openRegularFile(path, reason);
    if (fd < 0) throw InputError(path + ": cannot read the symbols: " + reason);
    char magic[4] = {};
    // pread leaves the file offset alone, so the descriptor goes on to libelf as it was opened.
    ssize_t got = ::pread(fd, magic, sizeof magic, 0);
    // The literal is in two parts because \x would take the E of ELF as another hexadecimal digit.
    // A file under four bytes goes the text way.
    if (got == sizeof magic && std::string_view(magic, 4) ==
                                   "\x7F"
                                   "ELF")
        return readElfSymbols(fd, path, name.bias);  // closes fd
    ::close(fd);
    auto text = readRegularFile(path, kSymbolTextLimit, reason);
    if (!text) throw InputError(path + ": cannot read the symbols: " + reason);
    return readSymbolText(*text, path, name.bias);
}

}  // namespace zqhost
