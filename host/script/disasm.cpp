#include "host/script/disasm.h"

#include <algorithm>
#include <vector>

#include "host/common/hex.h"
#include "host/debugger/address.h"

namespace zqhost {
namespace {

constexpr const char* kUnreadableLine = "(cannot be read)";

// The code at a place through a selector: the width and limit CS has for the processor, or
// what the place's descriptor gives (real and virtual-8086 code is 64 KiB of 16-bit code).
CodeSegment segmentOf(const Debugger& debugger, const Place& place) {
    CodeSegment segment;
    if (*place.selector == debugger.target().registers.cs) {
        segment = debugger.codeSegment();
    } else {
        segment.present = true;
        segment.big = place.big;
        segment.limit = static_cast<uint32_t>(place.last);
    }
    segment.selector = *place.selector;
    segment.base = place.base;
    return segment;
}

}  // namespace

std::optional<std::string> disasmText(const CodeSegment& segment, bool named, const CodeBytes& code,
                                      int count) {
    std::vector<CodeLine> lines = decodeCodeLines(segment.selector, segment.big, code, count);
    // Up to the first line that holds a byte that cannot be read, and that line.
    size_t shown = 0;
    bool stopped = false;
    while (shown < lines.size() && !stopped) {
        const std::string& text = lines[shown].text;
        stopped = text == kUnreadableText || text == kCutOffText;
        ++shown;
    }
    if (lines.empty() || lines.front().text == kUnreadableText) return std::nullopt;
    lines.resize(shown);

    // A line of unreadable bytes shows no bytes of its own.
    auto bytesOf = [](const CodeLine& line) {
        return line.text == kUnreadableText ? std::string("??") : line.bytes;
    };
    // The columns: SEL:OFF (its offsets in the code's width) and LINEAR, or LINEAR alone.
    size_t addressWidth = 0, bytesWidth = 5;
    for (const auto& line : lines) {
        addressWidth = std::max(addressWidth, line.address.size());
        bytesWidth = std::max(bytesWidth, bytesOf(line).size());
    }
    auto address = [&](const CodeLine& line) {
        std::string linear = hexDigits(segment.base + line.offset, 8);
        if (!named) return linear;
        std::string text = line.address;
        text.resize(addressWidth, ' ');
        return text + " " + linear;
    };
    std::string header = "ADDRESS";
    if (named) {
        header.resize(addressWidth, ' ');
        header += " LINEAR";
    }
    header.resize(address(lines[0]).size() + 1, ' ');
    std::string text = header + "BYTES" + std::string(bytesWidth - 5, ' ') + " INSTRUCTION\n";
    for (const auto& line : lines) {
        std::string bytes = bytesOf(line);
        bytes.resize(bytesWidth, ' ');
        text += address(line) + " " + bytes + " " +
                (line.text == kUnreadableText ? kUnreadableLine : line.text) + "\n";
    }
    return text;
}

void runDisasm(Debugger& debugger, const ScriptCommand& c, const std::string& where,
               std::FILE* out) {
    auto fail = [&](const std::string& what) {
        return ScriptFailure(kExitCommandFailed, where + ": disasm: " + what);
    };
    uint32_t linear = 0;
    CodeSegment segment;
    uint32_t start = 0;
    bool throughSelector = false;
    try {
        Place place = debugger.placeOf(c.address);
        linear = place.linear();
        start = place.offset;
        throughSelector = place.selector.has_value();
        if (throughSelector) {
            segment = segmentOf(debugger, place);
        } else {
            // A linear address: flat, in the width of the code at CS:EIP.
            segment.present = true;
            segment.limit = 0xFFFFFFFF;
            segment.big = debugger.codeSegment().big;
        }
    } catch (const AddressError& e) {
        throw fail(e.what());
    }
    auto count = static_cast<int>(c.length);
    // The lines end at the first byte that cannot be read: nothing after it is asked for.
    CodeBytes code =
        readCodeBytes(segment, start, static_cast<uint32_t>(count) * kMaxInstruction, false);
    auto text = disasmText(segment, throughSelector, code, count);
    if (!text) {
        std::string place =
            throughSelector ? c.address + " (" + hexDigits(linear, 8) + ")" : hexDigits(linear, 8);
        throw fail("nothing at " + place + " can be read");
    }
    const std::string& lines = *text;
    std::fwrite(lines.data(), 1, lines.size(), out);
    std::fflush(out);
}

}  // namespace zqhost
