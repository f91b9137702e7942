/*
 * Turns script text into commands, one line at a time, and refuses a malformed line with an error
 * that gives the source and line number. A line is cut into words, the first word picks a row of a
 * table of command forms, and that row's parser checks the remaining words and fills in a
 * ScriptCommand. Addresses and search patterns are kept as text, since they can be resolved only
 * where the command runs. The same path serves a check of the whole text, a parse into a list and
 * reading line by line, so all three accept the same language.
 */
#include "host/script/script.h"

#include <charconv>
#include <sstream>
#include <string_view>

#include "api/zquser.h"
#include "host/common/errors.h"
#include "host/common/hex.h"
#include "host/common/keys.h"
#include "host/common/nearest.h"
#include "host/debugger/address.h"

namespace zqhost {
namespace {

// The parsers need to know whether a word was quoted, because quotes turn a keyword, number or
// option into plain text: null is no module name, while "null" is a module of that name.
struct Word {
    std::string text;
    bool quoted = false;
    size_t begin = 0, end = 0;  // where it stands in the line, quotes included
};

// Word 0 is the command and its arguments count from 1. A line of blanks or a comment alone gives
// an empty list.
std::vector<Word> splitLine(const std::string& line, const std::string& source, long number) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A carriage return counts as a blank, so lines that end in CR LF read the same as those
        // that end in LF.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            // This is reached only where a word would begin, so # opens a comment there but is an
            // ordinary character inside a bare word: a#b is one word.
            break;
        } else if (c == '"') {
            Word word{"", true, i, i};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    d = line[i++];
                word.text.push_back(d);
            }
            if (!closed) throw InputError::at(source, number, "a text is not closed with \"");
            // i is already past the closing quote, so begin to end covers both quotes, which raw()
            // relies on.
            word.end = i;
            words.push_back(std::move(word));
        } else {
            Word word;
            word.begin = i;
            // A quote inside a bare word does not open a text: ab"c d" gives the two words ab"c
            // and d".
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word.text.push_back(line[i++]);
            word.end = i;
            words.push_back(std::move(word));
        }
    }
    return words;
}

// Reads decimal, or hexadecimal after 0x. A leading zero does not mean octal: 010 is ten.
std::optional<uint64_t> parseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    if (base == 16) return readHex(text);
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up: 12k stops at k and is refused, and so is a bare 0x, which is
    // too short for the prefix test and stops at x. A decimal value past 64 bits gives nothing as
    // well, so callers report it as not a number rather than as out of range.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool trimmedEmpty(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

// gdb's commands that users type from habit, and this language's way of saying them.
struct GdbCommand {
    std::string_view gdb, ours;
};
// Consulted only once a word has matched no command of this language, so a row here can never hide
// a real command.
constexpr GdbCommand kGdbCommands[] = {
    {"x", "dump ADDR LEN"},
    {"disassemble", "disasm ADDR [COUNT]"},
    {"b", "break ADDR"},
    {"tbreak", "run-to ADDR"},
    {"until", "run-to ADDR"},
    {"advance", "run-to ADDR"},
    {"c", "continue"},
    {"cont", "continue"},
    {"n", "step-over"},
    {"next", "step-over"},
    {"ni", "step-over"},
    {"nexti", "step-over"},
    {"s", "key F8"},
    {"si", "key F8"},
    {"step", "key F8"},
    {"stepi", "key F8"},
    {"d", "delete ADDR"},
    {"info", "print regs|ldt|gdt|idt|tss"},
    {"i", "print regs|ldt|gdt|idt|tss"},
    {"p", "print regs|ldt|gdt|idt|tss"},
    {"rwatch", "watch access ADDR LEN"},
    {"awatch", "watch access ADDR LEN"},
    {"q", "key F10"},
    {"quit", "key F10"},
    {"detach", "key F10"},
};

// One line's words together with the checks the command parsers share. It keeps references to the
// source name and the line, so both must outlive it, and it needs at least one word because
// command() reads the first. Each failed check throws through fail(), so a parser carries on only
// with input that passed.
class LineParser {
  public:
    LineParser(const std::string& source, long line, const std::string& text,
               std::vector<Word> words)
        : source_(source), line_(line), text_(text), words_(std::move(words)) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw InputError::at(source_, line_, what);
    }

    const std::string& command() const { return words_[0].text; }

    // The count leaves out the command's own name: expectCount(2, ...) wants three words.
    void expectCount(size_t count, const char* form) const {
        if (words_.size() != count + 1) fail("usage: " + std::string(form));
    }

    // Checks only the upper bound, so callers that refuse 0 test for it themselves. `max` must not
    // exceed 0xFFFFFFFF, because the result is cut to 32 bits; limits of a full 4 GiB are parsed
    // separately for that reason. The caller checks the word count first, as at() throws its own
    // exception for a missing word.
    uint32_t number(size_t index, uint64_t max, const char* what) const {
        const Word& w = words_.at(index);
        auto value = w.quoted ? std::nullopt : parseNumber(w.text);
        if (!value) fail("'" + w.text + "' is not a number (" + what + ")");
        if (*value > max) fail("'" + w.text + "' is out of range (" + what + ")");
        return static_cast<uint32_t>(*value);
    }

    std::vector<uint16_t> keys(const char* form) const {
        if (words_.size() < 2) fail("usage: " + std::string(form));
        std::vector<uint16_t> codes;
        for (size_t i = 1; i < words_.size(); ++i) {
            auto code = words_[i].quoted ? std::nullopt : parseKey(words_[i].text);
            if (!code) fail("unknown key '" + words_[i].text + "'");
            codes.push_back(*code);
        }
        return codes;
    }

    const Word& word(size_t index) const { return words_.at(index); }
    size_t size() const { return words_.size(); }
    // Words first to last - 1 as the line has them, blanks and quotes included.
    std::string raw(size_t first, size_t last) const {
        return text_.substr(words_.at(first).begin,
                            words_.at(last - 1).end - words_.at(first).begin);
    }

    // An address as written (address.h): one word, or a text in double quotes; it is
    // evaluated where the command runs. gdb's * in front gets a hint here.
    std::string address(size_t index) const {
        const Word& w = word(index);
        // This has to come before the test for *: in a text of blanks alone both searches there
        // would return npos, compare equal and give the hint about * by mistake.
        if (trimmedEmpty(w.text)) fail(command() + ": the address is empty");
        // gdb's * is never an expression; a $ name may be a symbol, known where it runs.
        if (w.text.find_first_not_of(" \t") == w.text.find('*'))
            fail(gdbAddressHint(w.text).value_or("'" + w.text + "' is not an address"));
        return w.text;
    }

    // A length of 1 up to 4 GiB; where the range starts is known where the command runs.
    uint64_t length(size_t index) const {
        uint64_t value = number(index, 0xFFFFFFFF, "a length");
        if (value == 0) fail("'" + word(index).text + "' is out of range (a length)");
        return value;
    }

  private:
    const std::string& source_;
    long line_;
    const std::string& text_;
    std::vector<Word> words_;
};

// A bare word is tried as a name first and then as a number. A quoted word skips the names and is
// refused by number().
uint8_t stopReason(const LineParser& p) {
    const Word& w = p.word(1);
    if (!w.quoted) {
        if (auto reason = zquser::stopReasonNamed(w.text)) return static_cast<uint8_t>(*reason);
    }
    return static_cast<uint8_t>(p.number(1, 255, "a stop-reason name or 0-255"));
}

using Kind = ScriptCommand::Kind;

// Each command's words after its name, read into `c` (its kind, word and line are set).
void parseKeys(const LineParser& p, ScriptCommand& c) {
    // The usage text is a temporary that lives until the end of this statement, which is long
    // enough because keys() does not keep the pointer.
    c.keys = p.keys((c.word + " K [K ...]").c_str());
}

void parseType(const LineParser& p, ScriptCommand& c) {
    p.expectCount(1, "type \"TEXT\"");
    if (!p.word(1).quoted) p.fail("type takes a text in double quotes");
    c.text = p.word(1).text;
    // Each character must have a key, so a text that cannot be typed fails while the script is
    // parsed and not halfway through the typing. An empty text passes.
    for (char ch : c.text) {
        if (!keyForCharacter(ch)) p.fail("type: a character outside 0x20-0x7E");
    }
}

void parseCell(const LineParser& p, ScriptCommand& c) {
    p.expectCount(2, (c.word + " X Y").c_str());
    c.x = static_cast<int>(p.number(1, 80, "a column 1-80"));
    c.y = static_cast<int>(p.number(2, 25, "a row 1-25"));
    // number() has already held the column to 80 and the row to 25; what is left to refuse is 0.
    if (c.x < 1 || c.y < 1) p.fail("cells are numbered from 1");
}

void parseModule(const LineParser& p, ScriptCommand& c) {
    p.expectCount(2, (c.word + " NAME VALUE").c_str());
    if (p.word(1).quoted) {
        c.name = p.word(1).text;
    } else if (p.word(1).text != "null") {
        // A bare null passes without setting c.name, which is how "no name" stays distinct from a
        // name.
        p.fail("the module name is a text in double quotes or null");
    }
    c.value = p.number(2, 0xFFFFFFFF, "a 32-bit module value");
}

void parseNothing(const LineParser& p, ScriptCommand& c) {
    p.expectCount(0, c.word.c_str());
}

void parseStop(const LineParser& p, ScriptCommand& c) {
    p.expectCount(1, "stop REASON");
    c.value = stopReason(p);
}

void parsePoll(const LineParser& p, ScriptCommand& c) {
    p.expectCount(1, "poll VALUE");
    c.value = p.number(1, 0xFFFFFFFF, "a 32-bit value");
}

void parseWaitStop(const LineParser& p, ScriptCommand& c) {
    if (p.size() > 2) p.fail("usage: " + p.command() + " [SECONDS]");
    // Serves wait-stop and wait-run alike: 30 seconds when no number is given, and 0 is accepted.
    c.value = p.size() == 2 ? p.number(1, 3600, "seconds, at most 3600") : 30;
}

void parseSnapshot(const LineParser& p, ScriptCommand& c) {
    p.expectCount(1, "snapshot NAME");
    c.text = p.word(1).text;
    if (c.text.empty() || c.text.find('/') != std::string::npos || c.text[0] == '.')
        p.fail("a snapshot name is a plain file name");
}

// print pages [ADDR LEN | --selector SEL]: the arguments kept as one text, read where the
// command runs (pages.h).
void parsePrintPages(const LineParser& p, ScriptCommand& c) {
    const char* usage = "usage: print pages [ADDR LEN | --selector SEL]";
    if (p.size() != 2 && p.size() != 4) p.fail(usage);
    // With no arguments c.address is left untouched; the other two forms both fill it.
    if (p.size() == 2) return;
    if (!p.word(2).quoted && p.word(2).text == "--selector") {
        c.address = "--selector " + p.word(3).text;
        return;
    }
    // A length of 1 up to the whole 4 GiB.
    const Word& length = p.word(3);
    // Parsed here and not by number(), since the largest length allowed, 0x100000000, does not fit
    // in 32 bits. The value is only checked: the length travels on as written, behind the address.
    auto value = length.quoted ? std::nullopt : parseNumber(length.text);
    if (!value) p.fail("'" + length.text + "' is not a number (a length)");
    if (*value == 0 || *value > (1ull << 32))
        p.fail("'" + length.text + "' is out of range (a length of 1 to 4 GiB)");
    c.address = p.word(2).text + " " + length.text;
}

void parsePrint(const LineParser& p, ScriptCommand& c) {
    // pages and sym are taken first because they have word counts of their own, which the
    // single-word check below would refuse.
    if (p.size() >= 2 && !p.word(1).quoted && p.word(1).text == "pages") {
        c.text = "pages";
        parsePrintPages(p, c);
        return;
    }
    if (p.size() >= 2 && !p.word(1).quoted && p.word(1).text == "sym") {
        if (p.size() != 3) p.fail("usage: print sym NAME|ADDR");
        c.text = "sym";
        c.address = p.address(2);
        return;
    }
    p.expectCount(1, "print ldt|gdt|regs|idt|tss|pages|sym");
    c.text = p.word(1).text;
    const bool known = c.text == "ldt" || c.text == "gdt" || c.text == "regs" || c.text == "idt" ||
                       c.text == "tss";
    if (p.word(1).quoted || !known) p.fail("usage: print ldt|gdt|regs|idt|tss|pages|sym");
}

void parseDump(const LineParser& p, ScriptCommand& c) {
    p.expectCount(2, "dump ADDR LEN");
    c.address = p.address(1);
    // Replaces the kind from the table: an address with a selector stays Dump, and one without
    // becomes DumpLinear.
    c.kind = splitAddress(c.address).selector ? Kind::Dump : Kind::DumpLinear;
    c.length = p.length(2);
}

void parseDisasm(const LineParser& p, ScriptCommand& c) {
    if (p.size() != 2 && p.size() != 3) p.fail("usage: disasm ADDR [COUNT]");
    c.address = p.address(1);
    c.length =
        p.size() == 3 ? p.number(2, kDisasmMostCount, "a count of 1 to 1000") : kDisasmDefaultCount;
    if (c.length == 0) p.fail("'" + p.word(2).text + "' is out of range (a count of 1 to 1000)");
}

void parseTranslate(const LineParser& p, ScriptCommand& c) {
    p.expectCount(1, "translate ADDR");
    c.address = p.word(1).text;
}

// find's --max-bytes: up to the 4 GiB of a whole segment.
uint64_t findBytes(const LineParser& p, size_t index) {
    const Word& n = p.word(index);
    auto value = n.quoted ? std::nullopt : parseNumber(n.text);
    if (!value) p.fail("'" + n.text + "' is not a number (the most bytes to read)");
    if (*value > (1ull << 32)) p.fail("'" + n.text + "' is out of range (the most bytes to read)");
    if (*value == 0) p.fail("--max-bytes 0 reads nothing");
    return *value;
}

void parseFind(const LineParser& p, ScriptCommand& c) {
    size_t last = p.size();
    c.max = UINT64_MAX;
    c.maxBytes = kDefaultFindBytes;
    // The options after the pattern, each at most once, in either order.
    bool hits = false, bytes = false;
    // Options are peeled off in pairs from the end, because the pattern before them may be several
    // words. With `find 1F "a b" 90 --max 5`, last goes from 6 to 4 and stops at the quoted word,
    // leaving words 2 and 3 as the pattern. A quoted "--max" therefore belongs to the pattern.
    while (last >= 4 && !p.word(last - 2).quoted) {
        const std::string& option = p.word(last - 2).text;
        if ((option == "--max" && hits) || (option == "--max-bytes" && bytes))
            p.fail("find: " + option + " is given twice");
        if (option == "--max") {
            c.max = p.number(last - 1, 0xFFFFFFFF, "the most hits");
            if (c.max == 0) p.fail("--max 0 finds nothing");
            hits = true;
        } else if (option == "--max-bytes") {
            c.maxBytes = findBytes(p, last - 1);
            bytes = true;
        } else {
            break;
        }
        last -= 2;
    }
    // Options alone do not make a pattern: `find 1F --max 5` brings last down to 2 and ends here.
    if (last < 3) p.fail("usage: find SEL[:OFF] PATTERN [--max N] [--max-bytes N]");
    c.address = p.address(1);
    // Taken from the line itself, so the pattern keeps its quotes and inner blanks: `"a b" 90` in
    // the example above.
    c.text = p.raw(2, last);
}

void parseSave(const LineParser& p, ScriptCommand& c) {
    p.expectCount(3, "save ADDR LEN FILE");
    c.address = p.address(1);
    c.length = p.length(2);
    c.text = p.word(3).text;
    if (c.text.empty()) p.fail("save: the file name is empty");
}

void parseSaveTarget(const LineParser& p, ScriptCommand& c) {
    c.max = kDefaultSaveBytes;
    if (p.size() == 4 && !p.word(2).quoted && p.word(2).text == "--max-bytes") {
        c.max = p.number(3, 0xFFFFFFFF, "the most bytes of memory");
    } else {
        // Four words whose third is not a bare --max-bytes end up here too, and fail the count
        // with the usage line.
        p.expectCount(1, "save-target FILE [--max-bytes N]");
    }
    c.text = p.word(1).text;
    if (c.text.empty()) p.fail("save-target: the file name is empty");
}

void parseExpect(const LineParser& p, ScriptCommand& c) {
    p.expectCount(1, (c.word + " \"TEXT\"").c_str());
    if (!p.word(1).quoted) p.fail(c.word + " takes a text in double quotes");
    c.text = p.word(1).text;
    if (c.text.empty()) p.fail(c.word + ": the text is empty");
}

void parsePoint(const LineParser& p, ScriptCommand& c) {
    p.expectCount(1, (c.word + " ADDR").c_str());
    // Point commands and watch keep their address in c.text, not in c.address as the reading
    // commands do.
    c.text = p.address(1);
}

void parseWatch(const LineParser& p, ScriptCommand& c) {
    p.expectCount(3, "watch write|access ADDR LEN");
    const std::string& how = p.word(1).text;
    if (p.word(1).quoted || (how != "write" && how != "access"))
        p.fail("usage: watch write|access ADDR LEN");
    // 0 stands for write and 1 for access.
    c.value = how == "write" ? 0 : 1;
    c.text = p.address(2);
    c.length = p.number(3, 0xFFFFFFFF, "a length");
    if (c.length == 0) p.fail("'" + p.word(3).text + "' is out of range (a length)");
}

// Every command: its name, its kind and how its words are read. The hint at a word that is no
// command looks here too.
struct CommandForm {
    std::string_view name;
    Kind kind;
    void (*parse)(const LineParser&, ScriptCommand&);
};
// Names match exactly and in full. A new row is enough for a command to be both recognised and
// offered as a suggestion for a misspelt word.
constexpr CommandForm kCommandForms[] = {
    {"key", Kind::Key, parseKeys},
    {"burst", Kind::Burst, parseKeys},
    {"pending", Kind::Pending, parseKeys},
    {"type", Kind::Type, parseType},
    {"click", Kind::Click, parseCell},
    {"press", Kind::Press, parseCell},
    {"move", Kind::Move, parseCell},
    {"release", Kind::Release, parseCell},
    {"load", Kind::Load, parseModule},
    {"unload", Kind::Unload, parseModule},
    {"start", Kind::Start, parseNothing},
    {"stop", Kind::Stop, parseStop},
    {"poll", Kind::Poll, parsePoll},
    {"init", Kind::Init, parseNothing},
    {"done", Kind::Done, parseNothing},
    {"snapshot", Kind::Snapshot, parseSnapshot},
    {"print", Kind::Print, parsePrint},
    {"dump", Kind::Dump, parseDump},
    {"disasm", Kind::Disasm, parseDisasm},
    {"translate", Kind::Translate, parseTranslate},
    {"find", Kind::Find, parseFind},
    {"save", Kind::Save, parseSave},
    {"save-target", Kind::SaveTarget, parseSaveTarget},
    {"expect", Kind::Expect, parseExpect},
    {"expect-not", Kind::ExpectNot, parseExpect},
    {"break", Kind::Break, parsePoint},
    {"delete", Kind::Delete, parsePoint},
    {"run-to", Kind::RunTo, parsePoint},
    {"clear", Kind::Clear, parseNothing},
    {"continue", Kind::Continue, parseNothing},
    {"step-over", Kind::StepOver, parseNothing},
    {"wait-stop", Kind::WaitStop, parseWaitStop},
    {"wait-run", Kind::WaitRun, parseWaitStop},
    {"watch", Kind::Watch, parseWatch},
};

std::string unknownCommand(const std::string& word) {
    std::string what = "unknown command '" + word + "'";
    // A gdb command (x/16xb is x with its format).
    std::string gdb = word.substr(0, word.find('/'));
    // Habits from gdb come before spelling: x/16xb is cut to x and answered with the dump form,
    // where a nearest-name search could only guess.
    for (const auto& g : kGdbCommands)
        if (gdb == g.gdb) return what.append(": gdb's " + gdb + " is '").append(g.ours) + "' here";
    std::vector<std::string_view> commands;
    for (const auto& form : kCommandForms) commands.push_back(form.name);
    if (auto near = nearestName(word, commands))
        return what + ": did you mean '" + std::string(*near) + "'?";
    return what + " (the manual lists the commands: man zqhost)";
}

ScriptCommand parseCommand(const LineParser& p, long line) {
    ScriptCommand c;
    c.line = line;
    c.word = p.command();
    for (const auto& form : kCommandForms) {
        if (c.word != form.name) continue;
        // Kind, line and word are set before the parser runs: many parsers build their messages
        // from c.word, and parseDump changes the kind.
        c.kind = form.kind;
        form.parse(p, c);
        return c;
    }
    p.fail(unknownCommand(c.word));
}

}  // namespace

// `at` and `number` are the caller's cursor, and both move past a line before it is parsed. For
// "key F8\n\nstep-over" the first call leaves them at 7 and 1, and the second skips the empty line
// and leaves them at 17 and 3. Blank and comment lines are counted, so errors name the line an
// editor shows.
std::optional<ScriptCommand> ScriptReader::nextFrom(size_t& at, long& number) const {
    // Lines end at a newline; a last line without one counts, an empty one behind the last
    // newline does not.
    while (at < text_.size()) {
        size_t end = text_.find('\n', at);
        if (end == std::string::npos) end = text_.size();
        std::string line = text_.substr(at, end - at);
        at = end < text_.size() ? end + 1 : end;
        ++number;
        auto words = splitLine(line, source_, number);
        if (words.empty()) continue;
        if (words[0].quoted) throw InputError::at(source_, number, "a line starts with a command");
        // The parser refers to the local `line`, so it must be finished with before this function
        // returns; the command that comes back holds its own values.
        return parseCommand(LineParser(source_, number, line, std::move(words)), number);
    }
    return std::nullopt;
}

// Parses every line with a cursor of its own and drops the results, so a mistake on the last line
// throws before anything has run. What depends on the debuggee, such as the value of an address,
// is not tested here.
void ScriptReader::check() const {
    size_t at = 0;
    long number = 0;
    while (nextFrom(at, number)) {
    }
}

// Throws at the first bad line, in which case the caller gets none of the commands before it.
std::vector<ScriptCommand> parseScript(const std::string& text, const std::string& source) {
    std::vector<ScriptCommand> commands;
    ScriptReader reader(text, source);
    while (auto c = reader.next()) commands.push_back(std::move(*c));
    return commands;
}

}  // namespace zqhost
