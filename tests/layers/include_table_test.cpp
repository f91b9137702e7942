#include "tests/layers/include_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

using zqtest::includeTableViolations;

TEST(IncludeTableTest, TheTreeTakesOnlyEdgesOfTheTable) {
    for (const auto& violation : includeTableViolations(ZQ_SOURCE_DIR)) ADD_FAILURE() << violation;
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
        {"machine/d.cpp", "api/zquser.h", "machine/d.cpp:2: machine may not include api"},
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

    auto found = includeTableViolations(tree.path());
    for (const auto& c : cases) {
        auto hit = std::find_if(found.begin(), found.end(), [&](const std::string& v) {
            return v.rfind(std::string(c.file) + ":", 0) == 0;
        });
        if (*c.report == '\0') {
            EXPECT_EQ(hit, found.end()) << c.file << ": " << *hit;
        } else {
            ASSERT_NE(hit, found.end()) << c.file << " is not reported";
            EXPECT_EQ(hit->rfind(c.report, 0), 0u) << *hit;
        }
    }
}

}  // namespace
