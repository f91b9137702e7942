#include "host/debugger/codepane.h"

#include <Zydis/Zydis.h>

#include <algorithm>

#include "host/common/hex.h"
#include "host/debuggee/symbols.h"
#include "host/live/inforegisters.h"
#include "machine/machine.h"

// ZydisDecoderDecodeFull and the formatter's calls are Zydis 4's.
static_assert(ZYDIS_VERSION_MAJOR(ZYDIS_VERSION) == 4, "the code pane is written for Zydis 4");

namespace zqhost {
namespace {

constexpr uint32_t kCr0Pe = 1u << 0;
constexpr uint32_t kCachedBig = 1u << 22;  // D/B in the descriptor's high dword

// The pane's place and colours on the debugger's screen (host/debugger/screen.cpp).
constexpr int kFirstRow = 2;
constexpr int kLeft = 1;
constexpr uint8_t kText = 0x07;    // light grey on black
constexpr uint8_t kCursor = 0x1F;  // white on blue: the current instruction

// Zydis's own typecast and absolute address, called where the hooks below let them print.
ZydisFormatterFunc printTypecast = nullptr;
ZydisFormatterFunc printAddressAbsolute = nullptr;

// A call's or a jump's target as the symbol that names it, where the decoding has symbols
// (the user data, CodeNames); a memory operand's address stays a number, since its segment
// need not be CS.
ZyanStatus namedBranchTarget(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                             ZydisFormatterContext* context) {
    const auto* names = static_cast<const CodeNames*>(context->user_data);
    ZyanU64 target = 0;
    if (names && names->symbols && context->operand->type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
        ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(context->instruction, context->operand,
                                              context->runtime_address, &target))) {
        std::string name = names->symbols->nameOf(static_cast<uint32_t>(names->base + target));
        if (!name.empty()) {
            ZYAN_CHECK(ZydisFormatterBufferAppend(buffer, ZYDIS_TOKEN_SYMBOL));
            ZyanString* string = nullptr;
            ZYAN_CHECK(ZydisFormatterBufferGetString(buffer, &string));
            ZyanStringView view;
            ZYAN_CHECK(ZyanStringViewInsideBufferEx(&view, name.data(), name.size()));
            return ZyanStringAppend(string, &view);
        }
    }
    return printAddressAbsolute(formatter, buffer, context);
}

// A memory operand's size keyword, unless a register operand as wide says it
// (`mov eax, [ebp-0x08]`, `add [eax], al`): `inc dword ptr [...]`, `movzx eax, byte ptr [...]`,
// `fld qword ptr [...]`, `movss xmm0, dword ptr [...]`. The formatter forces the keyword; this
// takes it back where it says nothing.
ZyanStatus typecastUnlessARegisterSaysIt(const ZydisFormatter* formatter,
                                         ZydisFormatterBuffer* buffer,
                                         ZydisFormatterContext* context) {
    const ZydisDecodedOperand* operand = context->operand;
    if (context->operands) {
        for (uint8_t i = 0; i < context->instruction->operand_count_visible; ++i) {
            const ZydisDecodedOperand& other = context->operands[i];
            // The register's own width, which its name says (xmm0's 128 bits, not the 32 of
            // the scalar it holds).
            if (i != operand->id && other.type == ZYDIS_OPERAND_TYPE_REGISTER &&
                ZydisRegisterGetWidth(context->instruction->machine_mode, other.reg.value) ==
                    operand->size)
                return ZYAN_STATUS_SUCCESS;
        }
    }
    return printTypecast(formatter, buffer, context);
}

// Decoder and formatter are set up once: their set-up is most of a short pane's cost.
struct Zydis {
    ZydisDecoder decoder16, decoder32;
    ZydisFormatter formatter;
    Zydis() {
        ZydisDecoderInit(&decoder16, ZYDIS_MACHINE_MODE_LEGACY_16, ZYDIS_STACK_WIDTH_16);
        ZydisDecoderInit(&decoder32, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
        ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
        // [bx+si], as 16-bit code is written, rather than [bx+si*1].
        ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SCALE_ONE, ZYAN_FALSE);
        // Zydis leaves the size out of a lone memory operand (`inc [eax]`): forced here, and
        // left out again only where a register gives it.
        ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);
        auto hook = reinterpret_cast<const void*>(&typecastUnlessARegisterSaysIt);
        ZydisFormatterSetHook(&formatter, ZYDIS_FORMATTER_FUNC_PRINT_TYPECAST, &hook);
        printTypecast = reinterpret_cast<ZydisFormatterFunc>(const_cast<void*>(hook));
        auto branch = reinterpret_cast<const void*>(&namedBranchTarget);
        ZydisFormatterSetHook(&formatter, ZYDIS_FORMATTER_FUNC_PRINT_ADDRESS_ABS, &branch);
        printAddressAbsolute = reinterpret_cast<ZydisFormatterFunc>(const_cast<void*>(branch));
    }
};

// The instance is built on the first call and handed out const, so callers can decode and format
// with it but not change its settings.
const Zydis& zydis() {
    static const Zydis instance;
    return instance;
}

// A pane that starts just below 0xFFFF in 16-bit code can run on to offset 0x10002, which then
// gets eight digits instead of four.
std::string addressOf(uint16_t selector, bool big, uint32_t offset) {
    // 16-bit code counts its offsets in four digits, as its IP does.
    return hexDigits(selector, 4) + ":" + hexDigits(offset, big || offset > 0xFFFF ? 8 : 4);
}

std::string bytesOf(const std::vector<int>& bytes, size_t from, size_t count) {
    std::string text;
    text.reserve(2 * count);
    for (size_t i = from; i < from + count; ++i)
        text += bytes[i] < 0 ? std::string("??") : hexDigits(static_cast<uint32_t>(bytes[i]), 2);
    return text;
}

}  // namespace

CodeSegment machineCodeSegment(uint16_t cs) {
    CodeSegment segment;
    segment.selector = cs;
    const zqm::Descriptor* d = zqm::machine().descriptorFor(cs);
    if (!d || !d->isCodeOrData() || !d->present()) return segment;
    segment.present = true;
    segment.base = d->base();
    segment.limit = d->byteLimit();
    segment.big = d->big();
    return segment;
}

CodeSegment liveCodeSegment(const CachedSegment& cs, uint32_t eflags, std::optional<uint32_t> cr0) {
    CodeSegment segment;
    segment.selector = cs.selector;
    segment.present = true;
    segment.base = cs.base;
    segment.limit = cs.limit;
    // Without a CR0 value the segment counts as protected mode, and EFLAGS.VM and the cached D bit
    // decide alone.
    bool protectedMode = !cr0 || (*cr0 & kCr0Pe);
    segment.big = protectedMode && !(eflags & kEflagsVm) && (cs.flags & kCachedBig);
    return segment;
}

CodeBytes readCodeBytes(const CodeSegment& segment, uint32_t offset, uint32_t count,
                        bool pastAHole) {
    CodeBytes code;
    code.offset = offset;
    code.bytes.assign(count, -1);
    if (!segment.present || offset > segment.limit) return code;
    // Only the part inside the limit, and short of the top of the 32-bit offsets, is there.
    uint32_t inside = static_cast<uint32_t>(
        std::min<uint64_t>(count, static_cast<uint64_t>(segment.limit) - offset + 1));
    auto& memory = zqm::machine().memory();
    uint32_t linear = segment.base + offset;
    std::vector<uint8_t> block(inside);
    // The debuggee's code: its own view of linear memory, never the platform's pages.
    uint32_t got = memory.readSome(linear, block.data(), inside, zqm::View::debuggee);
    std::copy(block.begin(), block.begin() + got, code.bytes.begin());
    // Past a hole, byte by byte, so that what is there after it still shows.
    for (uint32_t i = got + 1; pastAHole && i < inside; ++i) {
        uint8_t b = 0;
        if (memory.read(linear + i, &b, 1, zqm::View::debuggee)) code.bytes[i] = b;
    }
    return code;
}

std::vector<CodeLine> decodeCodeLines(uint16_t selector, bool big, const CodeBytes& code, int lines,
                                      const CodeNames& names) {
    const Zydis& z = zydis();
    const ZydisDecoder* decoder = big ? &z.decoder32 : &z.decoder16;
    const auto& bytes = code.bytes;
    std::vector<CodeLine> out;
    std::vector<uint8_t> window;
    size_t at = 0;
    while (static_cast<int>(out.size()) < lines && at < bytes.size()) {
        CodeLine line;
        line.offset = code.offset + static_cast<uint32_t>(at);
        line.address = addressOf(selector, big, line.offset);
        size_t readable = 0;
        while (at + readable < bytes.size() && readable < kMaxInstruction &&
               bytes[at + readable] >= 0)
            ++readable;
        if (readable == 0) {
            size_t run = 0;
            while (at + run < bytes.size() && run < kUnreadableRun && bytes[at + run] < 0) ++run;
            line.length = static_cast<uint32_t>(run);
            line.bytes = bytesOf(bytes, at, run);
            line.text = kUnreadableText;
        } else {
            window.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + readable));
            ZydisDecodedInstruction instruction;
            ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
            ZyanStatus status = ZydisDecoderDecodeFull(decoder, window.data(), window.size(),
                                                       &instruction, operands);
            bool endsHere = at + readable == bytes.size();
            if (ZYAN_SUCCESS(status)) {
                // Room for the longest text an instruction makes, decorators and all.
                char text[160];
                ZyanStatus formatted = ZydisFormatterFormatInstruction(
                    &z.formatter, &instruction, operands, instruction.operand_count_visible, text,
                    sizeof(text), line.offset, const_cast<CodeNames*>(&names));
                line.length = instruction.length;
                line.text = ZYAN_SUCCESS(formatted) ? text : kInvalidText;
            } else if (status == ZYDIS_STATUS_NO_MORE_DATA && endsHere) {
                break;  // the bytes given end inside it: not this pane's to say
            } else if (status == ZYDIS_STATUS_NO_MORE_DATA && readable < kMaxInstruction) {
                line.length = static_cast<uint32_t>(readable);
                line.text = kCutOffText;
            } else {
                line.length = 1;
                line.text = kInvalidText;
            }
            line.bytes = bytesOf(bytes, at, line.length);
        }
        at += line.length;
        if (const Symbol* s =
                names.symbols ? names.symbols->at(names.base + line.offset) : nullptr) {
            line.name = s->name;
            line.nameOffset = symbolOffsetText(names.base + line.offset - s->value);
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::string codePaneRow(const CodeLine& line, bool named) {
    std::string row(kCodePaneWidth, ' ');
    auto put = [&row](size_t column, size_t width, const std::string& text, char mark) {
        if (text.size() <= width) {
            row.replace(column, text.size(), text);
        } else {
            row.replace(column, width - 1, text, 0, width - 1);
            row[column + width - 1] = mark;
        }
    };
    // The offset: what follows the selector.
    std::string offset = line.address.substr(line.address.find(':') + 1);
    row.replace(1, offset.size(), offset);
    if (named) {
        // The name is cut, never its offset: the mark stands between them.
        std::string name = line.name + line.nameOffset;
        if (name.size() > kPaneNameWidth)
            name = line.name.substr(0, kPaneNameWidth - line.nameOffset.size() - 1) + kTextCutMark +
                   line.nameOffset;
        row.replace(kPaneBytesColumn, name.size(), name);
        put(kPaneNamedTextColumn, kCodePaneWidth - kPaneNamedTextColumn, line.text, kTextCutMark);
        return row;
    }
    // Cut bytes are whole ones and the mark, never half of one.
    constexpr size_t kBytesWidth = kPaneTextColumn - 1 - kPaneBytesColumn;
    static_assert(kBytesWidth % 2 == 0);
    put(kPaneBytesColumn, line.bytes.size() > kBytesWidth ? kBytesWidth - 1 : kBytesWidth,
        line.bytes, kBytesCutMark);
    put(kPaneTextColumn, kCodePaneWidth - kPaneTextColumn, line.text, kTextCutMark);
    return row;
}

void drawCodePane(const CodeSegment& segment, uint32_t eip, const SymbolTable* symbols) {
    auto lines = decodeCodeLines(segment.selector, segment.big,
                                 readCodeBytes(segment, eip, kCodePaneLines * kMaxInstruction),
                                 kCodePaneLines, CodeNames{symbols, segment.base});
    bool named = false;
    for (const auto& line : lines) named = named || !line.name.empty();
    auto& video = zqm::machine().video();
    for (int i = 0; i < kCodePaneLines; ++i) {
        std::string text = i < static_cast<int>(lines.size())
                               ? codePaneRow(lines[static_cast<size_t>(i)], named)
                               : std::string(kCodePaneWidth, ' ');
        uint8_t attribute = i == 0 ? kCursor : kText;
        for (size_t k = 0; k < text.size(); ++k)
            video.setCell(kLeft + static_cast<int>(k), kFirstRow + i,
                          static_cast<uint16_t>(static_cast<uint8_t>(text[k]) | (attribute << 8)));
    }
}

}  // namespace zqhost
