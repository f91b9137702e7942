// The code pane's decoding of bytes a target file or a guest holds: whatever they are, and
// whichever of them cannot be read, the lines cover the bytes from the start without a gap or
// an overlap, a line of unreadable bytes holds only those, an instruction only readable ones,
// and lines stop short of the pane only where the bytes end inside an instruction. Each line's
// pane row is the pane's width and shows its bytes and text whole, or their start and the
// mark of a cut.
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

// A column of the row: `whole` itself and blanks, or its first width - 1 characters and `mark`.
void checkColumn(const std::string& column, const std::string& whole, char mark) {
    if (whole.size() <= column.size()) {
        check(column.compare(0, whole.size(), whole) == 0);
        check(column.find_first_not_of(' ', whole.size()) == std::string::npos);
    } else {
        check(column.back() == mark);
        check(whole.compare(0, column.size() - 1, column, 0, column.size() - 1) == 0);
    }
}

void checkRow(const zqhost::CodeLine& line) {
    std::string row = zqhost::codePaneRow(line);
    check(row.size() == zqhost::kCodePaneWidth);
    const size_t bytesEnd = zqhost::kPaneTextColumn - 1;
    std::string bytes = row.substr(zqhost::kPaneBytesColumn, bytesEnd - zqhost::kPaneBytesColumn);
    if (line.bytes.size() > bytes.size()) {
        // Whole bytes and the mark: the column's last character stays blank.
        check(bytes.back() == ' ');
        bytes.pop_back();
    }
    checkColumn(bytes, line.bytes, zqhost::kBytesCutMark);
    check(row[bytesEnd] == ' ');
    checkColumn(row.substr(zqhost::kPaneTextColumn), line.text, zqhost::kTextCutMark);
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
        // Two characters a byte, every byte.
        check(line.bytes.size() == 2 * line.length);
        for (size_t k = 0; k < line.length; ++k) check(isHexOrUnknown(line.bytes.substr(2 * k, 2)));
        check(!line.text.empty() && !line.address.empty());
        checkRow(line);
        at += line.length;
    }
    if (static_cast<int>(out.size()) < lines && at < code.bytes.size()) {
        // Left out: an instruction the bytes given end inside, all of them readable.
        check(code.bytes.size() - at < zqhost::kMaxInstruction);
        for (size_t k = at; k < code.bytes.size(); ++k) check(code.bytes[k] >= 0);
    }
    return 0;
}
