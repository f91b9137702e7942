// Scripts: one command a line, run headless against the plug-in (doc/scripts.md; the manual is
// the reference).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/common/errors.h"

namespace zqhost {

struct ScriptCommand {
    enum class Kind {
        Key,
        Burst,
        Pending,
        Type,
        Click,
        Press,
        Move,
        Release,
        Load,
        Unload,
        Start,
        Stop,
        Poll,
        Init,
        Done,
        Snapshot,
        // What the debugger learns and checks, written to standard output (commands.h).
        Print,
        Dump,
        DumpLinear,
        Disasm,
        Translate,
        Find,
        Save,
        SaveTarget,
        Expect,
        ExpectNot,
        // A live PC's breakpoints and runs (Debugger's addBreak and the rest).
        Break,
        Delete,
        Clear,
        Watch,
        Continue,
        RunTo,
        StepOver,
        // Beside gdb (--qmp): the next stop gdb makes (the guest running, for wait-run),
        // waited for; value the most seconds.
        WaitStop,
        WaitRun,
    };
    Kind kind = Kind::Key;
    long line = 0;
    std::string word;                 // the command as written
    std::vector<uint16_t> keys;       // key, burst, pending
    std::string text;                 // type, snapshot
    std::optional<std::string> name;  // load, unload (nullopt: a null name)
    uint32_t value = 0;               // load, unload, stop, poll
    int x = 0, y = 0;                 // click, press, move, release
    // print: text is "ldt", "gdt", "regs", "idt", "tss", "pages" (address: its arguments) or
    // "sym" (address: its name or address); translate: address; dump, find, save: address is
    // the address as written (SEL:OFF, or a linear address alone; find's SEL[:OFF]), evaluated
    // where the command runs, and length the bytes; find: selector and offset are its address's
    // there, text is the pattern as written, max the most hits;
    // save, save-target: text is the file; save-target: max the most bytes of memory;
    // expect, expect-not: text; break, delete, run-to, watch: text is the address as written;
    // watch: value 0 for write, 1 for access, length the bytes; disasm: address, and length
    // the count of instructions.
    std::string address;
    uint16_t selector = 0;
    uint32_t offset = 0;
    uint64_t length = 0;
    uint64_t max = 0;
    uint64_t maxBytes = 0;  // find: the most bytes of memory it reads
};

// A command that was carried out and failed: a check that did not hold, a selector or a range
// that cannot be read, a file that cannot be written. The script ends with `status`.
class ScriptFailure : public std::runtime_error {
  public:
    ScriptFailure(int status, const std::string& what)
        : std::runtime_error(what), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

// The exit statuses of those failures. kExitGuestLost: a command needed the live PC after its
// gdb stub was lost.
inline constexpr int kExitWriteFailed = 1;
inline constexpr int kExitCheckFailed = 4;
inline constexpr int kExitCommandFailed = 5;
inline constexpr int kExitGuestLost = 7;

// save-target: the most bytes of memory it covers unless told.
inline constexpr uint64_t kDefaultSaveBytes = 64ull << 20;
// disasm: the instructions it prints unless told, and the most it prints.
inline constexpr uint64_t kDisasmDefaultCount = 10;
inline constexpr uint64_t kDisasmMostCount = 1000;
// find: the bytes it reads unless --max-bytes says otherwise. A segment holds at most 4 GiB;
// a find that reads 1 GiB of it has gone on for a long time through a gdb stub.
inline constexpr uint64_t kDefaultFindBytes = 1ull << 30;

// Throws InputError ("SOURCE:LINE: what is wrong").
std::vector<ScriptCommand> parseScript(const std::string& text, const std::string& source);

// A script held as its text and parsed a line at a time as it runs, so that a long script
// costs its text rather than a parsed command for every line.
class ScriptReader {
  public:
    ScriptReader(std::string text, std::string source)
        : text_(std::move(text)), source_(std::move(source)) {}
    // Parses every line once without keeping the commands: throws the InputError that
    // parseScript would.
    void check() const;
    // The next command; nullopt at the end. Throws InputError.
    std::optional<ScriptCommand> next() { return nextFrom(at_, line_); }

  private:
    std::optional<ScriptCommand> nextFrom(size_t& at, long& number) const;

    std::string text_;
    std::string source_;
    size_t at_ = 0;
    long line_ = 0;
};

}  // namespace zqhost
