/*
 * Answers a DOS find-first from the host's file system. The path is split into parts, each is
 * matched inside the folder found so far, and the final entry's stat data is turned into DOS
 * attributes, size and packed time. The caller's result is written only once the entry has passed
 * the attribute filter.
 */
#include "machine/dos.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace zqm {
namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The entry of `folder` whose name equals `name` without regard to case; an exact match wins.
std::optional<std::filesystem::path> findEntry(const std::filesystem::path& folder,
                                               const std::string& name) {
    std::error_code ec;
    if (std::filesystem::exists(folder / name, ec)) return folder / name;
    std::string wanted = lower(name);
    // A folder that cannot be opened gives an empty loop, hence no match. Among names differing
    // only in case, the first one listed wins.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (lower(entry.path().filename().string()) == wanted) return entry.path();
    }
    return std::nullopt;
}

void packTime(std::time_t when, uint16_t& date, uint16_t& time) {
    std::tm local{};
    localtime_r(&when, &local);
    int year = local.tm_year + 1900;
    // The packed form starts in 1980 and ends in 2107.
    if (year < 1980) {
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    if (year > 2107) year = 2107;
    // Years from 1980, month and day: 15 March 2024 packs to 0x586F.
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are stored halved to fit five bits: 13:45:30 packs to 0x6DAF.
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

}  // namespace

int DosDrives::find(const char* path, uint8_t attributes, DosFindData& out) const {
    std::string text(path ? path : "");
    if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0])))
        return kDosPathNotFound;
    auto folder = this->folder(text[0]);
    if (!folder) return kDosPathNotFound;
    std::vector<std::string> parts;
    std::string part;
    // Runs one step past the end so that the last part is stored too. Empty parts are dropped, so
    // doubled or trailing separators don't matter.
    for (size_t i = 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\\' || text[i] == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(text[i]);
        }
    }
    if (parts.empty()) return kDosFileNotFound;
    std::filesystem::path at(*folder);
    for (size_t i = 0; i < parts.size(); ++i) {
        // A path never climbs out of its drive's folder.
        if (parts[i] == "." || parts[i] == "..") return kDosPathNotFound;
        auto next = findEntry(at, parts[i]);
        bool last = i + 1 == parts.size();
        // Only a missing final part is a missing file; a missing folder before it is a bad path.
        if (!next) return last ? kDosFileNotFound : kDosPathNotFound;
        at = *next;
    }
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0) return kDosFileNotFound;
    uint8_t kind = 0;
    if (S_ISDIR(info.st_mode)) {
        kind |= kDosDirectory;
    } else if (!S_ISREG(info.st_mode)) {
        kind |= kDosSystem;  // devices, pipes and sockets are no ordinary files
    }
    std::string name = at.filename().string();
    if (!name.empty() && name[0] == '.') kind |= kDosHidden;
    // Each kind bit must be asked for, so a hidden directory needs both bits, while an ordinary
    // file has none and passes.
    if (kind & ~attributes) return kDosNoMoreFiles;
    out = DosFindData{};
    out.attributes = static_cast<uint8_t>(kind | (kind ? 0 : kDosArchive));
    // The DOS size field has 32 bits, so larger files report the maximum.
    out.size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(info.st_size);
    packTime(info.st_mtime, out.writeDate, out.writeTime);
    std::snprintf(out.name, sizeof out.name, "%.12s", name.c_str());
    return 0;
}

int DosDrives::findFirst(const char* path, uint8_t attributes, DosFindData& out) {
    // Reported before the lookup, so failed lookups are reported as well.
    activity_.platformCall();
    int result = find(path, attributes, out);
    if (log_.active()) {
        if (result == 0) {
            log_.line("dos findfirst(\"%s\", %02X) -> 0 size %u date %04X time %04X", path,
                      attributes, out.size, out.writeDate, out.writeTime);
        } else {
            log_.line("dos findfirst(\"%s\", %02X) -> %d", path, attributes, result);
        }
    }
    return result;
}

}  // namespace zqm
