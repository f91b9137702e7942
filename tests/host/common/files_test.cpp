// A file's bytes as read-only pages: a regular file mapped, a file without a size read into
// zeroed pages, and the same refusals as a plain read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "host/common/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zqhost::mapRegularFile;

TEST(FilePages, ARegularFileIsMappedWithZerosToTheEndOfItsLastPage) {
    zqtest::TempDir dir;
    std::string text(5000, '\0');
    // The 26-letter cycle does not divide the page size: byte 0 is 'a' but byte 4096 is 'o', so a
    // second page holding the first one's bytes would fail the comparison.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    auto path = dir.write("data.bin", text);
    std::string reason;
    auto pages = mapRegularFile(path, 1 << 20, reason);
    ASSERT_TRUE(pages) << reason;
    EXPECT_EQ(pages->size, text.size());
    EXPECT_EQ(std::memcmp(pages->bytes.get(), text.data(), text.size()), 0);
    // 5000 bytes take two 4096-byte pages, so offsets 5000 to 8191 are past the file's end yet
    // still readable. The loop must stop at 8192, where the last page ends.
    for (size_t i = text.size(); i < 8192; ++i) ASSERT_EQ(pages->bytes.get()[i], 0) << i;
}

TEST(FilePages, AFileWithoutASizeIsReadIntoPagesOfItsOwn) {
    std::string reason;
    // Files under /proc report a size of 0 though reading them gives text, so the size here has to
    // come from the bytes read.
    auto pages = mapRegularFile("/proc/self/status", 1 << 20, reason);
    ASSERT_TRUE(pages) << reason;
    ASSERT_GT(pages->size, 0u);
    std::string text(reinterpret_cast<const char*>(pages->bytes.get()), pages->size);
    EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;
    // Rounds up to whole pages: 1500 bytes give 4096, and exactly 4096 stays 4096, which leaves no
    // tail to check.
    size_t end = (pages->size + 4095) / 4096 * 4096;
    for (size_t i = pages->size; i < end; ++i) ASSERT_EQ(pages->bytes.get()[i], 0) << i;
}

TEST(FilePages, EmptyFoldersAndTooLongFiles) {
    zqtest::TempDir dir;
    std::string reason;
    auto empty = mapRegularFile(dir.write("empty", ""), 100, reason);
    ASSERT_TRUE(empty) << reason;
    EXPECT_EQ(empty->size, 0u);
    // An empty file is a success with a null pointer, so a caller must look at the size before
    // reading the bytes.
    EXPECT_EQ(empty->bytes, nullptr);

    EXPECT_FALSE(mapRegularFile(dir.path().string(), 100, reason));
    EXPECT_EQ(reason, "it is a folder, not a file");

    bool tooLong = false;
    EXPECT_FALSE(mapRegularFile(dir.write("long", std::string(101, 'x')), 100, reason, &tooLong));
    EXPECT_TRUE(tooLong);
    EXPECT_EQ(reason, "it holds more than 100 bytes");

    // Set beforehand to show that a failure for another reason clears the flag and does not leave
    // an old answer in it.
    tooLong = true;
    EXPECT_FALSE(mapRegularFile(dir.file("missing"), 100, reason, &tooLong));
    EXPECT_FALSE(tooLong);
    EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace

namespace {

using zqhost::StagedOutput;

// Every entry of `dir`'s folder, by name: a file's bytes, "/" for a folder.
std::map<std::string, std::string> entriesOf(const std::filesystem::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        out[std::filesystem::relative(e.path(), folder).string()] =
            e.is_directory() ? "/" : zqtest::readFile(e.path().string());
    return out;
}

TEST(OutputFolders, AFilesFolderMustBeThereAndAnOutputFolderIsMade) {
    zqtest::TempDir dir;
    EXPECT_EQ(zqhost::outputFolderProblem(dir.file("f.bin")), "");
    EXPECT_EQ(zqhost::outputFolderProblem("f.bin"), "");  // the current folder
    EXPECT_EQ(zqhost::outputFolderProblem(dir.file("no/f.bin")),
              "the folder " + dir.file("no") + " does not exist");
    std::string plain = dir.write("plain", "x");
    EXPECT_EQ(zqhost::outputFolderProblem(plain + "/f.bin"), plain + " is not a folder");
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));

    EXPECT_EQ(zqhost::makeOutputFolder(dir.file("a/b")), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b")));
    EXPECT_EQ(zqhost::makeOutputFolder(dir.file("a/b")), "");  // there already
    EXPECT_NE(zqhost::makeOutputFolder(plain), "");
}

TEST(StagedOutputTest, NothingIsInPlaceUntilCommitAndAnEarlierSaveIsReplacedWhole) {
    zqtest::TempDir dir;
    dir.write("s.toml", "old");
    std::filesystem::create_directories(dir.file("s.mem"));
    dir.write("s.mem/old.bin", "old");
    {
        StagedOutput out;
        ASSERT_EQ(out.addFolder(dir.file("s.mem")), "");
        ASSERT_EQ(out.addFile(dir.file("s.mem/new.bin"), "new"), "");
        ASSERT_EQ(out.addFile(dir.file("s.toml"), "new"), "");
        // Before the commit the names hold what they held.
        EXPECT_EQ(zqtest::readFile(dir.file("s.toml")), "old");
        EXPECT_TRUE(std::filesystem::exists(dir.file("s.mem/old.bin")));
        ASSERT_EQ(out.commit(), "");
    }
    std::map<std::string, std::string> expected{
        {"s.toml", "new"}, {"s.mem", "/"}, {"s.mem/new.bin", "new"}};
    EXPECT_EQ(entriesOf(dir.path()), expected);
}

TEST(StagedOutputTest, WhatIsNotCommittedIsRemovedAndWhatWasThereStays) {
    zqtest::TempDir dir;
    dir.write("s.toml", "old");
    {
        StagedOutput out;
        ASSERT_EQ(out.addFolder(dir.file("s.mem")), "");
        ASSERT_EQ(out.addFile(dir.file("s.mem/a.bin"), "a"), "");
        ASSERT_EQ(out.addFile(dir.file("s.toml"), "new"), "");
        // A failure part-way: the writer gives up without committing.
    }
    std::map<std::string, std::string> expected{{"s.toml", "old"}};
    EXPECT_EQ(entriesOf(dir.path()), expected);
    // A file whose folder is missing is refused, and nothing is made.
    StagedOutput out;
    EXPECT_EQ(out.addFile(dir.file("no/x.bin"), "x"),
              "the folder " + dir.file("no") + " does not exist");
    EXPECT_EQ(out.commit(), "");
    EXPECT_EQ(entriesOf(dir.path()), expected);
}

}  // namespace

namespace {

// A write that fails part-way (a file-size limit, in a child process, standing in for a full
// disk) leaves no file cut short behind; one that succeeds leaves the whole.
TEST(WholeFiles, AFileCutShortIsRemoved) {
    zqtest::TempDir dir;
    std::string path = dir.file("big.bin");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string problem = zqhost::writeWholeFile(path, std::string(10000, 'x'));
        ::_exit(problem == "File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail as too large";
    EXPECT_FALSE(std::filesystem::exists(path));

    EXPECT_EQ(zqhost::writeWholeFile(path, std::string(10000, 'y')), "");
    EXPECT_EQ(zqtest::readFile(path), std::string(10000, 'y'));
    EXPECT_EQ(zqhost::writeWholeFile(dir.file("no/f"), "x"),
              "the folder " + dir.file("no") + " does not exist");
}

}  // namespace

namespace {

// A link stays a link, its file replaced whole; a pipe is written to, never renamed over.
TEST(StagedOutputTest, ALinksFileIsReplacedAndAPipeIsWrittenTo) {
    zqtest::TempDir dir;
    std::string file = dir.write("real.bin", "old");
    std::filesystem::create_symlink(file, dir.file("link.bin"));
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // This end, open for reading and writing, never waits for the other: the write goes
    // into the pipe's buffer, and a pipe renamed over reads nothing here.
    int end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(end, 0);
    {
        StagedOutput out;
        ASSERT_EQ(out.addFile(dir.file("link.bin"), "new"), "");
        ASSERT_EQ(out.addFile(fifo, "through the pipe"), "");
        ASSERT_EQ(out.commit(), "");
    }
    char buf[64];
    ssize_t n = ::read(end, buf, sizeof buf);
    std::string read = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    ::close(end);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bin")));
    EXPECT_EQ(zqtest::readFile(file), "new");
    EXPECT_EQ(read, "through the pipe");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
