/*
 * Copies the machine's screen cell by cell into two parallel texts, one of characters and one of
 * attributes, and writes them as a pair of files. Each text is read from the live video when its
 * function is called, and nothing is cached between them.
 */
#include "host/script/snapshot.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/common/cp437.h"
#include "host/common/errors.h"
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
            appendHex(out, video.attribute(column, row), 2);
        }
        out.push_back('\n');
    }
    return out;
}

void writeSnapshot(const std::string& directory, const std::string& name) {
    std::filesystem::path dir(directory.empty() ? "." : directory);
    std::error_code ec;
    // A failure here does not throw: without a usable directory the open below fails, and the
    // HostError then names the file.
    std::filesystem::create_directories(dir, ec);
    auto write = [&](const std::string& suffix, const std::string& text) {
        auto path = dir / (name + suffix);
        errno = 0;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // Tested after close, so that a failure to flush the last buffered bytes counts too.
        if (!out)
            throw HostError("cannot write the snapshot " + path.string() +
                            (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    };
    write(".txt", screenText());
    write(".attr", screenAttributes());
}

}  // namespace zqhost
