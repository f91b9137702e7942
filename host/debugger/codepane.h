// The debugger's code pane: the instructions at CS:EIP, decoded from the debuggee's own bytes
// (Zydis) in the width its code segment gives, one line each of offset, bytes and Intel-syntax
// text. Bytes that cannot be read are shown as `??` and decoding picks up after them, so a hole
// in the debuggee's memory costs the lines it covers and no more. A line's bytes and text are
// decoded whole; only the pane's row cuts them to its columns, and says so where it does. With
// the debuggee's symbols each line's address is named (`function+0x1A`) and so is the target
// of a call or a jump.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zqhost {

struct CachedSegment;
class SymbolTable;

// The code segment as the pane reads it: where its bytes are and how they decode.
struct CodeSegment {
    uint16_t selector = 0;
    uint32_t base = 0;
    uint32_t limit = 0;  // in bytes; an offset past it cannot be read through the segment
    bool present = false;
    bool big = false;  // 32-bit code (the descriptor's D bit, in protected mode)
};

// The segment CS names in the machine's descriptor tables (a target file's debuggee): absent
// or not present, none of its bytes can be read.
CodeSegment machineCodeSegment(uint16_t cs);
// A live debuggee's CS as the processor holds it. Real and virtual-8086 code is 16-bit whatever
// the cached descriptor says: EFLAGS.VM, and CR0.PE where the state has it, decide.
CodeSegment liveCodeSegment(const CachedSegment& cs, uint32_t eflags, std::optional<uint32_t> cr0);

// The bytes from `offset` on, -1 for each one that cannot be read.
struct CodeBytes {
    uint32_t offset = 0;
    std::vector<int> bytes;
};

// `count` bytes through the segment from the machine's memory (a live debuggee's pages come
// through its page source): past the limit, in an absent segment or in memory that is not
// there, -1. `pastAHole`: the bytes after one that cannot be read are read too; otherwise
// they are all -1, unasked.
CodeBytes readCodeBytes(const CodeSegment& segment, uint32_t offset, uint32_t count,
                        bool pastAHole = true);

struct CodeLine {
    uint32_t offset = 0;
    uint32_t length = 0;  // the bytes this line covers
    std::string address;  // selector:offset
    std::string bytes;    // every byte in hexadecimal, `??` for an unreadable one
    std::string text;     // the whole instruction, or what stands in for one
    // The symbol that names the line's address and the offset past it ("+0x1A"); no name
    // where none does, or where the lines are decoded without symbols.
    std::string name;
    std::string nameOffset;
};

// The symbols a decoding names addresses with, and the linear address of the segment's offset
// 0 (a symbol's address is linear).
struct CodeNames {
    const SymbolTable* symbols = nullptr;
    uint32_t base = 0;
};

// The most bytes an instruction can take: `lines` lines never need more than
// lines * kMaxInstruction bytes.
inline constexpr uint32_t kMaxInstruction = 15;
// An unreadable run takes a line for every this many of its bytes: as many as the pane's
// bytes column shows whole.
inline constexpr size_t kUnreadableRun = 4;
// What the text column says for bytes that do not make an instruction.
inline constexpr const char* kUnreadableText = "??";
inline constexpr const char* kCutOffText = "(runs into unreadable bytes)";
inline constexpr const char* kInvalidText = "(bad)";

// Up to `lines` lines decoded from `code` (fewer where its bytes end): an unreadable run takes
// a line for every kUnreadableRun bytes of it, an instruction the unreadable bytes cut short a
// line of its readable bytes, an encoding that is no instruction a line for its first byte.
// A memory operand's size is said (`dword ptr`) unless a register operand as wide gives it.
// With `names`, each line's name is set, and a call's or a jump's target is written as the
// symbol that names it (`call tick`, `jnz idle+0x4`) where one does.
std::vector<CodeLine> decodeCodeLines(uint16_t selector, bool big, const CodeBytes& code, int lines,
                                      const CodeNames& names = {});

// The pane's row for a line, kCodePaneWidth characters: a blank, the offset (CS is the
// registers'), the bytes column and the text column. Bytes that do not fit show as their first
// ones and a `+`, a text that does not fit as its first characters and kTextCutMark.
// `named`: a pane where a line has a name: the name column takes the bytes' place and more
// (kPaneNameWidth), the text what is left; a name that does not fit shows its first
// characters, kTextCutMark and its offset whole (`do_syscall_3>+0x1A`).
inline constexpr size_t kCodePaneWidth = 58;
inline constexpr size_t kPaneBytesColumn = 10;  // 8 characters: 4 bytes, or 3 and the `+`
inline constexpr size_t kPaneTextColumn = 19;   // 39 characters
inline constexpr size_t kPaneNameWidth = 17;    // from kPaneBytesColumn on
inline constexpr size_t kPaneNamedTextColumn = kPaneBytesColumn + kPaneNameWidth + 1;
inline constexpr char kBytesCutMark = '+';
inline constexpr char kTextCutMark = '>';  // never part of an instruction's Intel syntax
std::string codePaneRow(const CodeLine& line, bool named = false);

// The lines in the pane's place on the debugger's screen, CS:EIP's marked as the current one;
// named by `symbols` where they are given.
inline constexpr int kCodePaneLines = 12;
void drawCodePane(const CodeSegment& segment, uint32_t eip, const SymbolTable* symbols = nullptr);

}  // namespace zqhost
