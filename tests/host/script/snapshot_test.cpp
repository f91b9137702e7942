// Snapshot files of the machine's screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "host/script/snapshot.h"
#include "machine/machine.h"
#include "tests/support/temp_dir.h"

namespace {

// Code points in a UTF-8 line.
size_t characters(const std::string& line) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so the three bytes E2 95 94 count
    // as one character.
    for (char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A newline at the very end adds no empty last entry, so 25 rows give 25 entries with or without
// it.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Snapshot, WritesBothFilesIntoAFolderItCreates) {
    auto& video = zqm::machine().video();
    video.clear();
    video.setCell(0, 0, 0x1FC9);    // ╔ white on blue
    video.setCell(79, 24, 0x0800);  // a zero byte: a blank
    video.setCell(1, 0, 0x7041);
    zqtest::TempDir dir;
    std::string folder = dir.file("shots/deeper");
    zqhost::writeSnapshot(folder, "first");

    auto text = lines(zqtest::readFile(folder + "/first.txt"));
    ASSERT_EQ(text.size(), 25u);
    for (const auto& line : text) EXPECT_EQ(characters(line), 80u);
    // substr counts bytes: three for the box character, one for the A. The literal is split
    // because A is a hex digit and would otherwise extend the \x94 escape.
    EXPECT_EQ(text[0].substr(0, 4),
              "\xE2\x95\x94"
              "A");
    EXPECT_EQ(text[24].back(), ' ');

    auto attrs = lines(zqtest::readFile(folder + "/first.attr"));
    ASSERT_EQ(attrs.size(), 25u);
    for (const auto& line : attrs) {
        EXPECT_EQ(line.size(), 160u);
        EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    // Two hex digits per cell, from its high byte: 1F, 70, then 07 from a cell that was only
    // cleared.
    EXPECT_EQ(attrs[0].substr(0, 6), "1F7007");
    EXPECT_EQ(attrs[24].substr(158), "08");
}

TEST(Snapshot, AnUnwritableFolderIsReported) {
    zqtest::TempDir dir;
    // A regular file already holds this path, so it cannot serve as the folder.
    std::string file = dir.write("plain", "x");
    EXPECT_THROW(zqhost::writeSnapshot(file, "shot"), std::runtime_error);
}

}  // namespace
