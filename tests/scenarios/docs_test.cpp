// The README and the guides of doc/ as a reader meets them: the screen the README shows is the
// one its command captures, and every link between the files, and every heading a link names,
// is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/scenarios/inspect_rows.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zqtest::linesOf;

const fs::path kSource = fs::path(ZQ_TEST_DATA).parent_path();

std::string readDocument(const fs::path& relative) {
    return zqtest::readFile((kSource / relative).string());
}

std::vector<fs::path> documents() {
    std::vector<fs::path> files{"README.md"};
    for (const auto& entry : fs::directory_iterator(kSource / "doc"))
        if (entry.path().extension() == ".md") files.push_back("doc" / entry.path().filename());
    return files;
}

// A command line as a shell splits it: words, and single-quoted texts taken as they are.
std::vector<std::string> shellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '\'')
                quoted = false;
            else
                word += c;
        } else if (c == '\'') {
            quoted = inWord = true;
        } else if (c == ' ') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string withoutTrailingBlanks(const std::string& text) {
    std::string out;
    for (auto line : linesOf(text)) {
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// The README's command, run as written (its snapshot folder a fresh one), writes the screens
// its text blocks show, each after the name of its file.
TEST(ReadmeScreen, IsWhatItsCommandCaptures) {
    const std::string readme = readDocument("README.md");
    const std::string start = "build/bin/zqhost --snapshots shots ";
    size_t at = readme.find("\n" + start);
    ASSERT_NE(at, std::string::npos) << "no capture command in README.md";
    std::vector<std::string> words =
        shellWords(readme.substr(at + 1, readme.find('\n', at + 1) - at - 1));
    zqtest::TempDir dir;
    words[0] = ZQ_HOST_BINARY;
    words[2] = dir.file("shots");
    auto r = zqtest::runProcess(
        words,
        {{"ZQUSER", zqtest::kUnset}, {"ZQUSERLOG", zqtest::kUnset}, {"ZQUSEROPT", zqtest::kUnset}});
    ASSERT_EQ(r.status, 0) << r.err;

    int shown = 0;
    for (size_t name = readme.find("`shots/"); name != std::string::npos;
         name = readme.find("`shots/", name + 1)) {
        std::string file = readme.substr(name + 7, readme.find('`', name + 1) - name - 7);
        size_t begin = readme.find("```text\n", name);
        ASSERT_NE(begin, std::string::npos) << file;
        begin += 8;
        size_t end = readme.find("```", begin);
        ASSERT_NE(end, std::string::npos) << file;
        EXPECT_EQ(readme.substr(begin, end - begin),
                  withoutTrailingBlanks(zqtest::readFile(dir.file("shots/" + file))))
            << file;
        ++shown;
    }
    EXPECT_GE(shown, 1);
}

// Where the shown lines sit in the printed ones: in order, each run between two "..." lines
// consecutive, the first at the start and the last at the end unless a "..." stands there.
bool showsWithGaps(const std::vector<std::string>& shown, const std::vector<std::string>& printed) {
    size_t at = 0;
    bool gap = false;
    for (size_t i = 0; i < shown.size();) {
        if (shown[i] == "...") {
            gap = true;
            ++i;
            continue;
        }
        size_t run = i;
        while (run < shown.size() && shown[run] != "...") ++run;
        std::vector<std::string> lines(shown.begin() + static_cast<std::ptrdiff_t>(i),
                                       shown.begin() + static_cast<std::ptrdiff_t>(run));
        size_t found = at;
        auto matchesAt = [&](size_t from) {
            return from + lines.size() <= printed.size() &&
                   std::equal(lines.begin(), lines.end(),
                              printed.begin() + static_cast<std::ptrdiff_t>(from));
        };
        while (gap && found < printed.size() && !matchesAt(found)) ++found;
        if (!matchesAt(found)) return false;
        at = found + lines.size();
        gap = false;
        i = run;
    }
    return gap || at == printed.size();
}

// Every "$ zqhost ..." example of the README and the guides, run on the built-in sample as
// written, from the top of the source tree as the guides' paths are, prints what the lines
// after it show ("..." for lines left out).
TEST(DocumentExamples, PrintWhatTheyShow) {
    struct InTheSourceTree {
        fs::path before = fs::current_path();
        InTheSourceTree() { fs::current_path(kSource); }
        ~InTheSourceTree() { fs::current_path(before); }
    } inTheSourceTree;
    int examples = 0;
    for (const auto& file : documents()) {
        const auto lines = linesOf(readDocument(file));
        for (size_t i = 0; i < lines.size(); ++i) {
            size_t dollar = lines[i].find("$ zqhost ");
            if (dollar == std::string::npos || lines[i].find_first_not_of(' ') != dollar) continue;
            std::vector<std::string> words = shellWords(lines[i].substr(dollar + 2));
            words[0] = ZQ_HOST_BINARY;
            std::vector<std::string> shown;
            for (size_t j = i + 1; j < lines.size() && lines[j].find("```") == std::string::npos;
                 ++j)
                shown.push_back(lines[j].substr(std::min(dollar, lines[j].size())));
            auto r = zqtest::runProcess(words, {{"ZQUSER", zqtest::kUnset},
                                                {"ZQUSERLOG", zqtest::kUnset},
                                                {"ZQUSEROPT", zqtest::kUnset}});
            std::string where = file.string() + ":" + std::to_string(i + 1);
            EXPECT_EQ(r.status, 0) << where << ": " << r.err;
            EXPECT_TRUE(showsWithGaps(shown, linesOf(r.out))) << where << " prints\n" << r.out;
            ++examples;
        }
    }
    EXPECT_GE(examples, 2);
}

TEST(DocumentExamples, GapsStandForLinesLeftOut) {
    const std::vector<std::string> printed{"a", "b", "c", "d"};
    using Lines = std::vector<std::string>;
    EXPECT_TRUE(showsWithGaps(Lines{"a", "b", "c", "d"}, printed));
    EXPECT_TRUE(showsWithGaps(Lines{"a", "...", "d"}, printed));
    EXPECT_TRUE(showsWithGaps(Lines{"a", "b", "..."}, printed));
    EXPECT_FALSE(showsWithGaps(Lines{"a", "b"}, printed));
    EXPECT_FALSE(showsWithGaps(Lines{"a", "...", "c"}, printed));
    EXPECT_FALSE(showsWithGaps(Lines{"b", "...", "d"}, printed));
    EXPECT_FALSE(showsWithGaps(Lines{"a", "...", "d", "c"}, printed));
}

// The anchor GitHub gives a heading: lower case, blanks as hyphens, every other character
// but letters, digits, hyphens and underscores dropped; a repeated one gets -1, -2 ...
std::set<std::string> headingAnchors(const std::string& document) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    bool fenced = false;
    for (const auto& line : linesOf(document)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#') continue;
        size_t text = line.find_first_not_of('#');
        if (text == std::string::npos || line[text] != ' ') continue;
        std::string anchor;
        for (char c : line.substr(text + 1)) {
            auto u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80)
                anchor += static_cast<char>(std::tolower(u));
            else if (c == ' ')
                anchor += '-';
        }
        int n = seen[anchor]++;
        anchors.insert(n == 0 ? anchor : anchor + "-" + std::to_string(n));
    }
    return anchors;
}

struct Link {
    int line;
    std::string target;
};

// The targets of a document's inline links [text](target), outside code.
std::vector<Link> linksOf(const std::string& document) {
    std::vector<Link> links;
    bool fenced = false;
    int number = 0;
    for (const auto& line : linesOf(document)) {
        ++number;
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced) continue;
        bool code = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '`') code = !code;
            if (code || line.compare(i, 2, "](") != 0) continue;
            size_t end = line.find(')', i + 2);
            if (end == std::string::npos) continue;
            links.push_back({number, line.substr(i + 2, end - i - 2)});
        }
    }
    return links;
}

// Every link of the README and the guides names a file of the tree, and a heading of it where
// it names one; a guide moved or a heading renamed breaks this, not the reader.
TEST(DocumentLinks, NameFilesAndHeadingsThatAreThere) {
    int checked = 0;
    for (const auto& file : documents()) {
        const std::string document = readDocument(file);
        for (const auto& link : linksOf(document)) {
            if (link.target.rfind("http://", 0) == 0 || link.target.rfind("https://", 0) == 0)
                continue;
            std::string where =
                file.string() + ":" + std::to_string(link.line) + ": " + link.target;
            size_t hash = link.target.find('#');
            std::string path = link.target.substr(0, hash);
            fs::path named = path.empty() ? file : (file.parent_path() / path).lexically_normal();
            ++checked;
            if (!fs::exists(kSource / named)) {
                ADD_FAILURE() << where << ": no such file";
                continue;
            }
            if (hash == std::string::npos) continue;
            EXPECT_TRUE(headingAnchors(readDocument(named)).count(link.target.substr(hash + 1)))
                << where << ": no such heading in " << named.string();
        }
    }
    EXPECT_GT(checked, 0);
}

// The README is the way in: it links every guide of doc/, and the manual page.
TEST(DocumentLinks, TheReadmeLinksEveryGuide) {
    const std::string readme = readDocument("README.md");
    std::set<std::string> linked;
    for (const auto& link : linksOf(readme))
        linked.insert(link.target.substr(0, link.target.find('#')));
    for (const auto& file : documents()) {
        if (file == "README.md") continue;
        EXPECT_TRUE(linked.count(file.string()))
            << file.string() << " is not linked from README.md";
    }
    EXPECT_TRUE(linked.count("doc/zqhost.1"));
}

TEST(DocumentLinks, AnchorsFollowGitHubsRule) {
    EXPECT_EQ(headingAnchors("## The guest's RAM in a file: `--gdb-ram FILE`\n"),
              std::set<std::string>{"the-guests-ram-in-a-file---gdb-ram-file"});
    EXPECT_EQ(headingAnchors("# A\n## A\n```\n# not a heading\n```\n"),
              (std::set<std::string>{"a", "a-1"}));
}

}  // namespace
