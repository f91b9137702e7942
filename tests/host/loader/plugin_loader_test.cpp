/*
 * Checks that the two plug-in builds show the right module details and symbols, and that the
 * loader and the command line refuse bad input with exact messages. The host binary, nm and
 * readelf run as child processes whose status and output are compared, while Plugin::open is also
 * called directly to catch its LoadError. Load failures are thus seen both as an exception and,
 * for the incomplete plug-in, as the host's error output with exit status 2. Tests with several
 * cases loop over a local table and put the path or option in the failure text.
 */
#include "host/loader/plugin.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kInfo32 =
    "module zquser32\n"
    "export 1 USERAPIINIT\nexport 2 USERAPIDONE\nexport 3 USERAPIMODULELOAD\n"
    "export 4 USERAPIMODULEUNLOAD\nexport 5 USERAPIKEYPRESSED\nexport 6 USERAPIPOLLFORKEY\n"
    "export 7 USERAPICHILDSTOP\nexport 8 USERAPICHILDSTART\n";
// WEP takes ordinal 1 in this build and moves the other exports up by one, so USERAPIINIT is 2
// here and 1 in the 32-bit build. The description line also appears in this build alone.
const std::string kInfo16 =
    "module ZQUSER16\n"
    "description ZQUSER16 User API module for ZQ DPMI\n"
    "export 1 WEP\nexport 2 USERAPIINIT\nexport 3 USERAPIDONE\nexport 4 USERAPIMODULELOAD\n"
    "export 5 USERAPIMODULEUNLOAD\nexport 6 USERAPIKEYPRESSED\nexport 7 USERAPIPOLLFORKEY\n"
    "export 8 USERAPICHILDSTOP\nexport 9 USERAPICHILDSTART\n";

TEST(PluginInfoTest, HostPrintsModuleDescriptionAndExportsOfEachBuild) {
    auto r32 = zqtest::runProcess({ZQ_HOST_BINARY, "--build", "32", "--info"});
    EXPECT_EQ(r32.status, 0) << r32.err;
    EXPECT_EQ(r32.out, kInfo32);
    auto r16 = zqtest::runProcess({ZQ_HOST_BINARY, "--plugin", ZQ_PLUGIN16, "--info"});
    EXPECT_EQ(r16.status, 0) << r16.err;
    EXPECT_EQ(r16.out, kInfo16);
}

// The dynamic symbol table holds exactly the entry points; in particular the plug-in's
// allocation operators stay its own and neither replace nor use the host's.
TEST(PluginInfoTest, LibrariesExportOnlyTheirEntryPoints) {
    struct Case {
        const char* path;
        const char* soname;
        std::vector<std::string> exports;
    };
    // Kept in sorted order, because the names read from nm are sorted before the comparison.
    std::vector<std::string> entries{
        "USERAPICHILDSTART", "USERAPICHILDSTOP",  "USERAPIDONE",         "USERAPIINIT",
        "USERAPIKEYPRESSED", "USERAPIMODULELOAD", "USERAPIMODULEUNLOAD", "USERAPIPOLLFORKEY"};
    auto with16 = entries;
    // WEP sorts after every USERAPI name, so appending it keeps the list in order.
    with16.push_back("WEP");
    const Case cases[] = {{ZQ_PLUGIN32, "zquser32", entries}, {ZQ_PLUGIN16, "ZQUSER16", with16}};
    for (const auto& c : cases) {
        // Imports are left out and one bare name is printed per line, so the output splits
        // straight into a list.
        auto defined = zqtest::runProcess(
            {"/usr/bin/nm", "-D", "--defined-only", "--format=just-symbols", c.path});
        ASSERT_EQ(defined.status, 0) << defined.err;
        std::vector<std::string> names;
        std::istringstream lines(defined.out);
        for (std::string line; std::getline(lines, line);) names.push_back(line);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.exports) << c.path;

        // Without --defined-only the list also holds undefined symbols. _Znw, _Zna and _Zdl begin
        // the mangled names of operator new, new[] and delete: a defined one could replace the
        // host's, an undefined one would be bound from outside.
        auto all = zqtest::runProcess({"/usr/bin/nm", "-D", c.path});
        EXPECT_EQ(all.out.find("_Znw"), std::string::npos) << all.out;
        EXPECT_EQ(all.out.find("_Zdl"), std::string::npos) << all.out;
        EXPECT_EQ(all.out.find("_Zna"), std::string::npos) << all.out;

        auto dynamic = zqtest::runProcess({"/usr/bin/readelf", "-d", c.path});
        // The closing bracket is part of the searched text, so a longer soname that merely starts
        // the same does not pass.
        EXPECT_NE(dynamic.out.find(std::string("Library soname: [") + c.soname + "]"),
                  std::string::npos)
            << dynamic.out;
    }
}

// The broken plug-in carries the module note, so loading gets past that check and fails at the
// entry points.
TEST(PluginLoadTest, NamesTheLibraryAndTheMissingEntryPoint) {
    try {
        zqhost::Plugin::open(ZQ_BROKEN_PLUGIN);
        ADD_FAILURE() << "loaded a library without USERAPIDONE";
    } catch (const zqhost::LoadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(ZQ_BROKEN_PLUGIN) + ": missing entry point USERAPIDONE");
    }
    auto r =
        zqtest::runProcess({ZQ_HOST_BINARY, "--plugin", ZQ_BROKEN_PLUGIN, "--script", "-"}, {}, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              std::string("zqhost: ") + ZQ_BROKEN_PLUGIN + ": missing entry point USERAPIDONE\n");
}

TEST(PluginLoadTest, RefusesFilesThatAreNotPlugins) {
    zqtest::TempDir dir;
    std::string text = dir.write("notes.txt", "hello");
    struct Case {
        std::string path;
        std::string message;
    };
    // The three files fail at different points: an ELF library without the note, a file that is
    // not ELF, and a path with no file behind it.
    const Case cases[] = {
        {ZQ_MACHINE_LIBRARY,
         std::string(ZQ_MACHINE_LIBRARY) + ": not a plug-in (no ZQUSER module note)"},
        {text, text + ": not a plug-in (not an ELF shared library)"},
        {dir.file("missing.so"), dir.file("missing.so") + ": cannot read the file"},
    };
    for (const auto& c : cases) {
        try {
            zqhost::Plugin::open(c.path);
            ADD_FAILURE() << "loaded " << c.path;
        } catch (const zqhost::LoadError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(HostCommandLineTest, UsageErrorsExitWithTwo) {
    // The lists are taken by value because the program's path is inserted into them. The third one
    // joins two options that the tests above use separately.
    for (std::vector<std::string> args : {std::vector<std::string>{"--build", "8"},
                                          {"--bogus"},
                                          {"--build", "16", "--plugin", ZQ_PLUGIN16}}) {
        args.insert(args.begin(), ZQ_HOST_BINARY);
        auto r = zqtest::runProcess(args);
        // After the insertion args[0] is the host binary, so args[1] names the option under test.
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
