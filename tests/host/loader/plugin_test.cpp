/*
 * Checks the plug-in libraries from outside and the loader from inside. The host binary, nm and
 * readelf run as child processes whose output is compared with fixed text, while Plugin::open is
 * called in this process and must throw a LoadError with an exact message. The host, plug-ins and
 * libraries are real files named by macros, so a change to an entry point or a message has to be
 * matched in the tables here.
 */
#include "host/loader/plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Compared with the whole output, so the order, the numbers and the last newline all count.
const std::string kInfo32 =
    "module zquser32\n"
    "export 1 USERAPIINIT\nexport 2 USERAPIDONE\nexport 3 USERAPIMODULELOAD\n"
    "export 4 USERAPIMODULEUNLOAD\nexport 5 USERAPIKEYPRESSED\nexport 6 USERAPIPOLLFORKEY\n"
    "export 7 USERAPICHILDSTOP\nexport 8 USERAPICHILDSTART\n";
// WEP takes number 1 here, which moves each shared entry point up by one: USERAPIINIT is 1 in the
// other build and 2 in this one.
const std::string kInfo16 =
    "module ZQUSER16\n"
    "description ZQUSER16 User API module for ZQ DPMI\n"
    "export 1 WEP\nexport 2 USERAPIINIT\nexport 3 USERAPIDONE\nexport 4 USERAPIMODULELOAD\n"
    "export 5 USERAPIMODULEUNLOAD\nexport 6 USERAPIKEYPRESSED\nexport 7 USERAPIPOLLFORKEY\n"
    "export 8 USERAPICHILDSTOP\nexport 9 USERAPICHILDSTART\n";

// One build is chosen by its number and the other by the path of its library, so both ways of
// naming a plug-in are run.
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
std::vector<std::string> entryPoints(bool withWep) {
    // Must stay in sorted order, since the test compares it with sorted names; WEP sorts after the
    // USERAPI names, so appending it keeps the order.
    std::vector<std::string> entries{
        "USERAPICHILDSTART", "USERAPICHILDSTOP",  "USERAPIDONE",         "USERAPIINIT",
        "USERAPIKEYPRESSED", "USERAPIMODULELOAD", "USERAPIMODULEUNLOAD", "USERAPIPOLLFORKEY"};
    if (withWep) entries.push_back("WEP");
    return entries;
}

struct LibraryRow {
    const char* name;
    const char* path;
    const char* soname;
    std::vector<std::string> exports;
};

class PluginLibraries : public ::testing::TestWithParam<LibraryRow> {};

TEST_P(PluginLibraries, ExportOnlyTheirEntryPoints) {
    const LibraryRow& c = GetParam();
    auto defined = zqtest::runProcess(
        {"/usr/bin/nm", "-D", "--defined-only", "--format=just-symbols", c.path});
    ASSERT_EQ(defined.status, 0) << defined.err;
    std::vector<std::string> names;
    std::istringstream lines(defined.out);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.exports) << c.path;

    // Without --defined-only, nm also lists the symbols a library imports, so these searches catch
    // a use of the host's operators as well as an export. The strings are the mangled starts of
    // operator new, operator delete and operator new[].
    auto all = zqtest::runProcess({"/usr/bin/nm", "-D", c.path});
    EXPECT_EQ(all.out.find("_Znw"), std::string::npos) << all.out;
    EXPECT_EQ(all.out.find("_Zdl"), std::string::npos) << all.out;
    EXPECT_EQ(all.out.find("_Zna"), std::string::npos) << all.out;

    auto dynamic = zqtest::runProcess({"/usr/bin/readelf", "-d", c.path});
    EXPECT_NE(dynamic.out.find(std::string("Library soname: [") + c.soname + "]"),
              std::string::npos)
        << dynamic.out;
}

const LibraryRow kLibraries[] = {
    {"build32", ZQ_PLUGIN32, "zquser32", entryPoints(false)},
    {"build16", ZQ_PLUGIN16, "ZQUSER16", entryPoints(true)},
};

INSTANTIATE_TEST_SUITE_P(Plugins, PluginLibraries, ::testing::ValuesIn(kLibraries),
                         zqtest::RowName{});

// The broken plug-in carries the module note and lacks just one entry point, so the error must
// name that one. The host run repeats it from the command line: the same message after "zqhost: ",
// and exit status 2.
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

struct NotAPluginRow {
    const char* name;
    const char* file;     // a path, or a file of the test's folder ("notes.txt" holds text)
    const char* message;  // after the file's path
};

class NotAPlugin : public ::testing::TestWithParam<NotAPluginRow> {
  protected:
    void SetUp() override {
        dir_.write("notes.txt", "hello");
        // A library cut short: its header names a section table past the end.
        std::ifstream library(ZQ_MACHINE_LIBRARY, std::ios::binary);
        // Zero-filled first, so the file is 4096 bytes long even if the read brings fewer.
        std::string start(4096, '\0');
        library.read(start.data(), static_cast<std::streamsize>(start.size()));
        dir_.write("cut.so", start);
    }
    // Needs a name that is not empty, because front() reads its first character. An absolute path
    // passes unchanged; "missing.so" is looked up in the test's folder, where SetUp never writes
    // it.
    std::string path(const std::string& file) const {
        return file.front() == '/' ? file : dir_.file(file);
    }
    zqtest::TempDir dir_;
};

TEST_P(NotAPlugin, FilesThatAreNotPluginsAreRefused) {
    // The local variable hides the method of the same name, hence the this->.
    std::string path = this->path(GetParam().file);
    try {
        zqhost::Plugin::open(path);
        ADD_FAILURE() << "loaded " << path;
    } catch (const zqhost::LoadError& e) {
        EXPECT_EQ(std::string(e.what()), path + GetParam().message);
    }
}

// Each row fails for a different reason, and the text must follow the path exactly as it was given
// to open().
const NotAPluginRow kNotPlugins[] = {
    {"LibraryWithoutTheNote", ZQ_MACHINE_LIBRARY, ": not a plug-in (no ZQUSER module note)"},
    {"Text", "notes.txt", ": not a plug-in (not an ELF shared library)"},
    {"Missing", "missing.so", ": cannot read the file"},
    {"CutShort", "cut.so", ": not a plug-in (truncated ELF file)"},
};

INSTANTIATE_TEST_SUITE_P(Files, NotAPlugin, ::testing::ValuesIn(kNotPlugins), zqtest::RowName{});

}  // namespace
