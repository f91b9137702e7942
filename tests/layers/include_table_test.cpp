#include "tests/layers/include_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using zqtest::IncludeTable;
using zqtest::includeTableViolations;

// The table of cmake/layers.cmake, as the build wrote it out.
const IncludeTable& projectTable() {
    // Read on the first call and kept for the process. If the reading throws, the static stays
    // unset, so the test that called fails and the next call tries again.
    static const IncludeTable table = zqtest::readIncludeTable(ZQ_INCLUDE_TABLE);
    return table;
}

TEST(IncludeTableTest, TheTreeTakesOnlyEdgesOfTheTable) {
    // ADD_FAILURE does not end the test, so one run lists each forbidden edge of the tree and not
    // just the first.
    for (const auto& violation : includeTableViolations(ZQ_SOURCE_DIR, projectTable()))
        ADD_FAILURE() << violation;
}

// A small tree with one file per case: what each include is reported as, if at all.
TEST(IncludeTableTest, BackEdgesAreReportedWithFileAndLine) {
    zqtest::TempDir tree;
    struct Case {
        const char* file;
        const char* include;
        const char* report;  // empty: allowed
    };
    const Case cases[] = {
        {"ui/a.cpp", "base/build.h", ""},
        {"ui/b.cpp", "selector/uisel.h", "ui/b.cpp:2: ui may not include selector"},
        {"ui/c.cpp", "machine/machine.h", "ui/c.cpp:2: ui may not include machine"},
        {"base/platform.cpp", "machine/machine.h", ""},
        {"base/guest.cpp", "machine/machine.h", "base/guest.cpp:2: base may not include machine"},
        {"machine/d.cpp", "host/world.h", "machine/d.cpp:2: machine may not include host"},
        {"host/e.cpp", "api/zquser.h", ""},
        {"host/f.cpp", "ui/uiwin.h", "host/f.cpp:2: host may not include ui"},
        {"plugin/g.cpp", "selector/uisel.h", ""},
        {"tests/h.cpp", "host/target.h", ""},
        {"target/i.h", "dump/search.h", "target/i.h:2: target may not include dump"},
        {"dump/j.h", "search.h", "dump/j.h:2: \"search.h\" names no folder"},
        {"extra/k.cpp", "ui/uiwin.h", "extra/k.cpp:1: folder extra has no row"},
        // The host's folders: each row is the longest folder of the path that has one.
        {"host/terminal/l.cpp", "host/debugger/debugger.h",
         "host/terminal/l.cpp:2: host/terminal may not include host/debugger"},
        {"host/common/m.cpp", "host/terminal/termkeys.h",
         "host/common/m.cpp:2: host/common may not include host/terminal"},
        {"host/live/n.h", "host/debugger/screen.h",
         "host/live/n.h:2: host/live may not include host/debugger"},
        {"host/script/o.cpp", "host/session.h",
         "host/script/o.cpp:2: host/script may not include host"},
        {"host/terminal/p.cpp", "host/terminal/display.h", ""},
        {"host/debugger/q.cpp", "host/live/livetarget.h", ""},
        {"host/r.cpp", "host/terminal/terminal.h", ""},
        {"host/debuggee/s.cpp", "ui/input.h",
         "host/debuggee/s.cpp:2: host/debuggee may not include ui"},
        {"tests/host/t.cpp", "host/script/runner.h", ""},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories((tree.path() / c.file).parent_path());
        tree.write(c.file, std::string("// a file\n#include \"") + c.include + "\"\n");
    }
    // A build tree's generated sources are not looked at.
    std::filesystem::create_directories(tree.path() / "build/host");
    tree.write("build/host/x.cpp", "#include \"ui/uiwin.h\"\n");

    auto found = includeTableViolations(tree.path(), projectTable());
    for (const auto& c : cases) {
        // The colon is part of the prefix, so a path matches as a whole and not as the start of a
        // longer one.
        auto hit = std::find_if(found.begin(), found.end(), [&](const std::string& v) {
            return v.rfind(std::string(c.file) + ":", 0) == 0;
        });
        if (*c.report == '\0') {
            // The message dereferences hit only when the comparison fails, and then hit is not the
            // end.
            EXPECT_EQ(hit, found.end()) << c.file << ": " << *hit;
        } else {
            // This has to be an ASSERT: the next line dereferences hit.
            ASSERT_NE(hit, found.end()) << c.file << " is not reported";
            // Compared as a prefix, since a report may go on after the expected text, for instance
            // with the include in parentheses.
            EXPECT_EQ(hit->rfind(c.report, 0), 0u) << *hit;
        }
    }
}

// Nested folder keys: a file is held to the row of the longest key its path lies in, and a
// folder named in a row allows its nested folders too.
TEST(IncludeTableTest, NestedFoldersAreHeldToTheLongestKey) {
    // "hostile" begins with the letters of "host" but is a different folder, which catches a
    // prefix test that ignores the slash. The row of host/common leaves out host, so a nested
    // folder does not gain its parent's rights.
    const IncludeTable table = zqtest::parseIncludeTable(
        "# a table with nested rows\n"
        "folder api: api\n"
        "folder host: api host\n"
        "folder host/common: host/common api\n"
        "folder host/common/deep: host/common api\n"
        "folder hostile: hostile\n"
        "\n"
        "file host/common/edge.cpp: host/debugger\n");
    EXPECT_EQ(zqtest::folderOf(table, "host/common/a.h"), "host/common");
    EXPECT_EQ(zqtest::folderOf(table, "host/common/deep/a.h"), "host/common/deep");
    // host/debugger has no row here, so the search falls back to the shorter key.
    EXPECT_EQ(zqtest::folderOf(table, "host/debugger/a.h"), "host");
    EXPECT_EQ(zqtest::folderOf(table, "hostile/a.h"), "hostile");
    EXPECT_EQ(zqtest::folderOf(table, "hosts/a.h"), "");
    // The bare name of a folder is not a path inside it, so no key is found.
    EXPECT_EQ(zqtest::folderOf(table, "host"), "");

    zqtest::TempDir tree;
    struct Case {
        const char* file;
        const char* include;
        const char* report;  // empty: allowed
    };
    // An included path is reduced to its longest key as well: host/debugger/x.h is reported as
    // host. For d.cpp the include lies in host/common/deep, which has its own row, yet naming
    // host/common is enough. Of the two files that include host/debugger from host/common,
    // edge.cpp passes through its file row and e.cpp does not.
    const Case cases[] = {
        {"host/a.cpp", "host/common/x.h", ""},
        {"host/b.cpp", "host/debugger/x.h", ""},
        {"host/common/c.cpp", "api/zquser.h", ""},
        {"host/common/d.cpp", "host/common/deep/x.h", ""},
        {"host/common/e.cpp", "host/debugger/x.h",
         "host/common/e.cpp:2: host/common may not include host (\"host/debugger/x.h\")"},
        {"host/common/f.cpp", "host/x.h",
         "host/common/f.cpp:2: host/common may not include host (\"host/x.h\")"},
        {"host/common/edge.cpp", "host/debugger/x.h", ""},
        {"host/common/deep/g.cpp", "host/common/x.h", ""},
        {"host/common/deep/h.cpp", "machine/x.h",
         "host/common/deep/h.cpp:2: host/common/deep may not include machine"},
        {"host/i.cpp", "hostile/x.h", "host/i.cpp:2: host may not include hostile"},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories((tree.path() / c.file).parent_path());
        tree.write(c.file, std::string("// a file\n#include \"") + c.include + "\"\n");
    }
    auto found = includeTableViolations(tree.path(), table);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto hit = std::find_if(found.begin(), found.end(), [&](const std::string& v) {
            return v.rfind(std::string(c.file) + ":", 0) == 0;
        });
        if (*c.report == '\0') {
            EXPECT_EQ(hit, found.end()) << *hit;
        } else {
            ASSERT_NE(hit, found.end()) << c.file << " is not reported";
            EXPECT_EQ(hit->rfind(c.report, 0), 0u) << *hit;
        }
    }
}

// The written-out table reads back as cmake/layers.cmake has it; a line of another shape is
// an error that names it.
TEST(IncludeTableTest, TheWrittenTableHasEveryRow) {
    const auto& table = projectTable();
    EXPECT_EQ(table.folders.at("base"), (std::set<std::string>{"api", "base"}));
    EXPECT_EQ(table.folders.at("plugin"),
              (std::set<std::string>{"api", "base", "rules", "ui", "target", "input", "dump",
                                     "selector", "plugin"}));
    // The shared rules stand on api/ alone, so that the host compiles them as the plug-in
    // does; the plug-in's layers that read the debuggee and the host's scripts include them.
    EXPECT_EQ(table.folders.at("rules"), (std::set<std::string>{"api", "rules"}));
    for (const char* folder : {"target", "input", "dump", "host/script"})
        EXPECT_EQ(table.folders.at(folder).count("rules"), 1u) << folder;
    EXPECT_EQ(table.folders.at("machine"), (std::set<std::string>{"api", "machine"}));
    EXPECT_EQ(table.folders.at("host"), (std::set<std::string>{"api", "machine", "host"}));
    EXPECT_EQ(table.folders.at("tests").count("host"), 1u);
    EXPECT_EQ(table.folders.at("bench").count("plugin"), 1u);
    EXPECT_EQ(table.files.at("base/platform.cpp"), (std::set<std::string>{"machine"}));
    // The system's headers reach no further than their folders: only one source file does.
    EXPECT_EQ(table.files.count("base/platform.h"), 0u);

    EXPECT_THROW(zqtest::parseIncludeTable("folder api: api\nrow base api\n"), std::runtime_error);
    EXPECT_THROW(zqtest::parseIncludeTable("folder base api\n"), std::runtime_error);
    try {
        zqtest::parseIncludeTable("folder api: api\n\nfile : machine\n");
        ADD_FAILURE() << "a file line without a path is taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
}

}  // namespace
