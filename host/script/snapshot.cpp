/*
 * Dumps the machine's text screen as two parallel texts, characters in UTF-8 and attributes in
 * hexadecimal, and writes them to disk under one name. Both walks go row by row and column by
 * column, so a line of one text describes the same screen row as that line of the other. The write
 * step makes the folder first, then reads the screen as it stands at that moment, and throws on
 * the first problem.
 */
#include "host/script/snapshot.h"

#include <filesystem>

#include "host/common/cp437.h"
#include "host/common/errors.h"
#include "host/common/files.h"
#include "host/common/hex.h"
#include "machine/machine.h"

namespace zqhost {

std::string screenText() {
    const zqm::Video& video = zqm::machine().video();
    std::string out;
    for (int row = 0; row < zqm::kScreenRows; ++row) {
        for (int column = 0; column < zqm::kScreenColumns; ++column)
            appendUtf8(out, cp437ToUnicode(video.character(column, row)));
        out.push_back('\n');
    }
    return out;
}

std::string screenAttributes() {
    const zqm::Video& video = zqm::machine().video();
    std::string out;
    for (int row = 0; row < zqm::kScreenRows; ++row) {
        for (int column = 0; column < zqm::kScreenColumns; ++column) {
            // Two digits a cell keep the columns fixed: the attribute of column 5 starts at digit
            // 10 of its line.
            appendHex(out, video.attribute(column, row), 2);
        }
        out.push_back('\n');
    }
    return out;
}

void writeSnapshot(const std::string& directory, const std::string& name) {
    // The snapshot folder is an output folder: created if missing. A name's own folder in it
    // must be there.
    std::string folder = directory.empty() ? "." : directory;
    std::string path = (std::filesystem::path(folder) / name).string();
    if (std::string problem = makeOutputFolder(folder); !problem.empty())
        throw HostError("cannot write the snapshot " + path + ": the snapshot folder " + folder +
                        " cannot be made: " + problem);
    // Each file whole, or none.
    std::string problem = writeWholeFile(path + ".txt", screenText());
    // Tried only once the text is written, so the problem reported is the first one.
    if (problem.empty()) problem = writeWholeFile(path + ".attr", screenAttributes());
    if (!problem.empty()) throw HostError("cannot write the snapshot " + path + ": " + problem);
}

}  // namespace zqhost
