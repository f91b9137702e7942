// The code pane's decoding of bytes a target file or a guest holds: whatever they are, and
// whichever of them cannot be read, the lines cover the bytes from the start without a gap or
// an overlap, a line of unreadable bytes holds only those, an instruction only readable ones,
// and lines stop short of the pane only where the bytes end inside an instruction.
//
// The input: a byte of flags (bit 0: 32-bit code), the pane's line count, then pairs of a code
// byte and a byte whose bit 0 says it can be read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/debugger/codepane.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool isHexOrUnknown(const std::string& pair) {
    if (pair == "??") return true;
    for (char c : pair)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 2 + 2 * 1024) return 0;
    bool big = data[0] & 1;
    int lines = data[1] % 41;
    zqhost::CodeBytes code;
    code.offset = 0xFFFFFF00u;  // near the top, where offsets could wrap
    for (size_t i = 2; i + 1 < size; i += 2) code.bytes.push_back(data[i + 1] & 1 ? data[i] : -1);

    auto out = zqhost::decodeCodeLines(0x47, big, code, lines);
    check(static_cast<int>(out.size()) <= lines);
    size_t at = 0;
    for (const auto& line : out) {
        check(line.length >= 1 && line.length <= zqhost::kMaxInstruction);
        check(line.offset == static_cast<uint32_t>(code.offset + at));
        check(at + line.length <= code.bytes.size());
        bool unreadable = line.text == zqhost::kUnreadableText;
        for (size_t k = at; k < at + line.length; ++k) check((code.bytes[k] < 0) == unreadable);
        // Two characters a byte, as many as fit, and a `+` where some were left out.
        size_t shown = line.bytes.size() / 2;
        check(shown <= zqhost::kBytesShown);
        check(line.bytes.size() % 2 == (line.length > zqhost::kBytesShown ? 1 : 0));
        for (size_t k = 0; k < shown; ++k) check(isHexOrUnknown(line.bytes.substr(2 * k, 2)));
        check(!line.text.empty() && !line.address.empty());
        at += line.length;
    }
    if (static_cast<int>(out.size()) < lines && at < code.bytes.size()) {
        // Left out: an instruction the bytes given end inside, all of them readable.
        check(code.bytes.size() - at < zqhost::kMaxInstruction);
        for (size_t k = at; k < code.bytes.size(); ++k) check(code.bytes[k] >= 0);
    }
    return 0;
}
