// The installed tree and the Debian package of this build tree: `cmake --install` into a
// temporary prefix, the tree then moved elsewhere as a whole, zqhost run from it in a folder
// outside the build tree, the manual page rendered and checked, and the package built, compared
// with what the install put down and run from its unpacked contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/loader/install.h"
#include "tests/support/cases.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zqtest::kUnset;
using zqtest::ProcessResult;
using zqtest::readFile;
using zqtest::runProcess;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// What the build tree's own zqhost prints for `--info` of a build: the installed and the
// packaged plug-ins must say the same.
std::string buildTreeInfo(int build) {
    return runProcess({ZQ_HOST_BINARY, "--build", std::to_string(build), "--info"}).out;
}

// The plug-in's variables are left out, so that a trace log is written only where a test asks.
std::map<std::string, std::string> plainEnvironment() {
    return {{"ZQUSERLOG", kUnset}, {"ZQUSER", kUnset}, {"ZQUSEROPT", kUnset}};
}

class Installed : public ::testing::Test {
  protected:
    // Installed once for every suite of the process: the tables' suites share the tree, and
    // a second install would rewrite the manifest the tests read. The tree goes with the
    // process.
    static void SetUpTestSuite() {
        if (root_) return;
        root_ = std::make_unique<zqtest::TempDir>();
        fs::path prefix = root_->path() / "prefix";
        auto r = runProcess({ZQ_CMAKE, "--install", ZQ_BUILD_DIR, "--prefix", prefix.string()});
        installStatus_ = r.status;
        installOutput_ = r.out + r.err;
        // The build tree's manifest is rewritten by every install (the package's too): read
        // it at once.
        for (const auto& line :
             lines(readFile(std::string(ZQ_BUILD_DIR) + "/install_manifest.txt"))) {
            std::string start = prefix.string() + "/";
            manifest_.insert(line.rfind(start, 0) == 0 ? line.substr(start.size())
                                                       : "outside the prefix: " + line);
        }
        fs::create_directory(root_->path() / "elsewhere");
        fs::rename(prefix, tree());
        fs::create_directory(outside());
    }
    void SetUp() override { ASSERT_EQ(installStatus_, 0) << installOutput_; }

    // The installed tree, moved away from where it was installed.
    static fs::path tree() { return root_->path() / "elsewhere" / "zquser"; }
    // A folder outside both the build tree and the installed tree, where zqhost runs.
    static fs::path outside() { return root_->path() / "work"; }
    static std::string installed(const std::string& path) { return (tree() / path).string(); }

    // zqhost of the moved tree, started in the outside folder.
    static ProcessResult host(const std::vector<std::string>& args,
                              std::map<std::string, std::string> environment = plainEnvironment(),
                              const fs::path& binary = tree() / "bin" / "zqhost") {
        std::vector<std::string> argv{ZQ_ENV, "-C", outside().string(), binary.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, environment);
    }

    // The Debian package, built once from the build tree's package configuration.
    static const fs::path& package() {
        static fs::path deb = [] {
            fs::path folder = root_->path() / "package";
            auto r =
                runProcess({ZQ_CPACK, "--config", std::string(ZQ_BUILD_DIR) + "/CPackConfig.cmake",
                            "-B", folder.string()});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            std::string arch = trimmed(runProcess({ZQ_DPKG, "--print-architecture"}).out);
            return folder / ("zquser_" + std::string(ZQ_PROJECT_VERSION) + "_" + arch + ".deb");
        }();
        return deb;
    }
    static std::string field(const std::string& name) {
        return trimmed(runProcess({ZQ_DPKG_DEB, "--field", package().string(), name}).out);
    }

    static inline std::unique_ptr<zqtest::TempDir> root_;
    static inline int installStatus_ = -1;
    static inline std::string installOutput_;
    static inline std::set<std::string> manifest_;
};

struct FileRow {
    const char* name;
    const char* path;
};

class InstalledFile : public Installed, public ::testing::WithParamInterface<FileRow> {};

TEST_P(InstalledFile, TreeHoldsHostPluginsSampleExamplesManualReadmeAndGuides) {
    const char* path = GetParam().path;
    EXPECT_TRUE(manifest_.count(path)) << path;
    EXPECT_TRUE(fs::is_regular_file(tree() / path)) << path;
}

const FileRow kFiles[] = {
    {"Host", "bin/zqhost"},
    {"Plugin32", "lib/zquser/zquser32.so"},
    {"Plugin16", "lib/zquser/ZQUSER16.so"},
    {"Machine", "lib/zquser/libzqmachine.so"},
    {"SampleTarget", "share/zqhost/targets/sample.toml"},
    {"SelectorsExample", "share/zqhost/examples/selectors.zq"},
    {"DumpExample", "share/zqhost/examples/dump.zq"},
    {"TraceExample", "share/zqhost/examples/trace.zq"},
    {"ManualPage", "share/man/man1/zqhost.1.gz"},
    {"Readme", "share/doc/zquser/README.md"},
    {"TerminalGuide", "share/doc/zquser/doc/terminal.md"},
    {"ScriptsGuide", "share/doc/zquser/doc/scripts.md"},
    {"TargetFilesGuide", "share/doc/zquser/doc/target-files.md"},
    {"LivePcGuide", "share/doc/zquser/doc/live-pc.md"},
    {"RealSystemsGuide", "share/doc/zquser/doc/real-systems.md"},
    {"PerformanceGuide", "share/doc/zquser/doc/performance.md"},
    {"BuildingGuide", "share/doc/zquser/doc/building.md"},
    {"Copyright", "share/doc/zquser/copyright"},
    {"LintianOverrides", "share/lintian/overrides/zquser"},
};

INSTANTIATE_TEST_SUITE_P(Files, InstalledFile, ::testing::ValuesIn(kFiles), zqtest::RowName{});

// Every guide of the source tree's doc/, a new one too, beside the README in the folder its
// links name, as it is in the source.
TEST_F(Installed, EveryGuideIsInstalledBesideTheReadme) {
    int guides = 0;
    for (const auto& entry : fs::directory_iterator(std::string(ZQ_SOURCE_DIR) + "/doc")) {
        if (entry.path().extension() != ".md") continue;
        ++guides;
        std::string path = "share/doc/zquser/doc/" + entry.path().filename().string();
        EXPECT_TRUE(manifest_.count(path)) << path;
        EXPECT_EQ(readFile(installed(path)), readFile(entry.path().string())) << path;
    }
    EXPECT_GT(guides, 0);
}

TEST_F(Installed, NothingIsInstalledOutsideThePrefix) {
    for (const auto& path : manifest_)
        EXPECT_EQ(path.rfind("outside", 0), std::string::npos) << path;
}

// What the installed tree does for each build.
class InstalledBuild : public Installed, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Builds, InstalledBuild, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

TEST_P(InstalledBuild, HostFindsTheInstalledPluginFromAnotherFolder) {
    int build = GetParam();
    auto r = host({"--build", std::to_string(build), "--info"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, buildTreeInfo(build)) << build;
    EXPECT_EQ(r.out.rfind("module ", 0), 0u) << r.out;
}

TEST_F(Installed, PluginsAreFoundInTheTreeOfTheBinary) {
    EXPECT_EQ(zqhost::findPlugin(tree() / "bin", 16), installed("lib/zquser/ZQUSER16.so"));
}

TEST_F(Installed, MissingPluginIsAUsageErrorNamingWhereItWasLookedFor) {
    fs::path copy = root_->path() / "copy";
    fs::copy(tree(), copy, fs::copy_options::recursive);
    fs::remove(copy / "lib/zquser/zquser32.so");
    auto r = host({"--info"}, plainEnvironment(), copy / "bin" / "zqhost");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zqhost: no zquser32.so in " + (copy / "lib/zquser").string() + " or " +
                         (copy / "lib").string() + "\n");
    EXPECT_EQ(host({"--build", "16", "--info"}, plainEnvironment(), copy / "bin" / "zqhost").out,
              buildTreeInfo(16));
}

// The built-in sample's relative paths start in the installed data folder for an installed
// binary, in the source tree's targets/ for the build tree's.
TEST_F(Installed, BuiltInSampleFilesComeFromTheInstalledTree) {
    EXPECT_EQ(zqhost::sampleTargetDirectory(tree() / "bin"), installed("share/zqhost/targets"));
    EXPECT_EQ(zqhost::sampleTargetDirectory(fs::path(ZQ_HOST_BINARY).parent_path()),
              std::string(ZQ_SOURCE_DIR) + "/targets");
}

TEST_P(InstalledBuild, ExampleScriptsRunOnTheInstalledSampleTarget) {
    const std::string target = installed("share/zqhost/targets/sample.toml");
    std::string b = std::to_string(GetParam());
    // One run of each script; the checks after them read what all three wrote.
    struct Case {
        std::string script;
        std::vector<std::string> target;  // the built-in sample when empty
    };
    const Case cases[] = {{"selectors.zq", {}},
                          {"dump.zq", {"--target", target}},
                          {"trace.zq", {"--target", target}}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"--build",     b,
                                      "--script",    installed("share/zqhost/examples/" + c.script),
                                      "--snapshots", "shots" + b};
        args.insert(args.end(), c.target.begin(), c.target.end());
        auto environment = plainEnvironment();
        environment["ZQUSERLOG"] = "trace" + b + ".log";
        auto r = host(args, environment);
        EXPECT_EQ(r.status, 0) << c.script << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.script;
    }
    // Relative paths are the outside folder's: the snapshots and the trace log are there.
    fs::path shots = outside() / ("shots" + b);
    EXPECT_NE(readFile((shots / "zoomed.txt").string()).find("0047:[00110000](00001FFF)<FB>"),
              std::string::npos)
        << readFile((shots / "zoomed.txt").string());
    EXPECT_NE(readFile((shots / "detail.txt").string()).find("004F Base:[00110000]"),
              std::string::npos);
    std::string found = readFile((shots / "found.txt").string());
    EXPECT_NE(found.find("[ Dump of Selector 0057 ]"), std::string::npos) << found;
    EXPECT_NE(found.find(" 52 65 70 6F 72 74 20 47 Report G"), std::string::npos) << found;
    std::string log = readFile((outside() / ("trace" + b + ".log")).string());
    EXPECT_NE(log.find("(00003000) EXTRA.DLL"), std::string::npos) << log;
    EXPECT_NE(log.find("UserAPIChildStop: Mode: EP_BKPT"), std::string::npos) << log;
}

TEST_F(Installed, VersionIsTheProjectVersion) {
    auto r = host({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zqhost " ZQ_PROJECT_VERSION "\n");
}

TEST_F(Installed, ManualPageRendersWithoutWarnings) {
    const std::string page = installed("share/man/man1/zqhost.1.gz");
    auto man = runProcess({ZQ_MAN, "--warnings", "-l", page}, {{"MANWIDTH", "80"},
                                                               {"MANPAGER", "cat"},
                                                               {"PAGER", "cat"},
                                                               {"LC_ALL", "C.UTF-8"},
                                                               {"MANOPT", kUnset}});
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    EXPECT_EQ(man.out.rfind("ZQHOST(1)", 0), 0u) << man.out.substr(0, 200);
    for (const char* text :
         {"\nNAME\n       zqhost - run the zquser debugger plug-in", "\nSYNOPSIS\n", "\nOPTIONS\n",
          "\n       --build 32|16\n", "\n       -h, --help\n", "\nSCRIPTS\n", "\nTARGET FILES\n",
          "\nEXIT STATUS\n", "\nENVIRONMENT\n", "\n       ZQUSEROPT\n", "\nFILES\n", "\nEXAMPLES\n",
          "zquser " ZQ_PROJECT_VERSION " "})
        EXPECT_NE(man.out.find(text), std::string::npos) << text;

    auto lint = runProcess({ZQ_MANDOC, "-T", "lint", page});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out + lint.err, "");

    auto whatis = runProcess({ZQ_LEXGROG, page});
    EXPECT_EQ(whatis.status, 0);
    EXPECT_NE(whatis.out.find("\"zqhost - run the zquser debugger plug-in on a simulated PC\""),
              std::string::npos)
        << whatis.out;
}

TEST_F(Installed, PackageHoldsExactlyWhatTheInstallPutsDown) {
    ASSERT_TRUE(fs::is_regular_file(package())) << package();
    EXPECT_EQ(field("Package"), "zquser");
    EXPECT_EQ(field("Version"), ZQ_PROJECT_VERSION);

    auto listing = runProcess({ZQ_DPKG_DEB, "--contents", package().string()});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::set<std::string> files;
    for (const auto& line : lines(listing.out)) {
        std::string path = line.substr(line.rfind(' ') + 1);
        if (path.empty() || path.back() == '/') continue;  // a folder
        ASSERT_EQ(path.rfind("./usr/", 0), 0u) << line;
        files.insert(path.substr(6));
    }
    EXPECT_EQ(files, manifest_);

    // Unpacked, the package's own (stripped) zqhost and plug-ins work as the installed ones.
    fs::path unpacked = root_->path() / "unpacked";
    auto extract = runProcess({ZQ_DPKG_DEB, "--extract", package().string(), unpacked.string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    for (int build : {32, 16}) {
        auto r = host({"--build", std::to_string(build), "--info"}, plainEnvironment(),
                      unpacked / "usr/bin/zqhost");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, buildTreeInfo(build));
    }
}

// The licence is installed as Debian's machine-readable copyright file: LICENSE's holder in its
// Copyright field, and LICENSE's text after the copyright line as its licence, one blank in.
TEST_F(Installed, CopyrightFileIsTheLicenseInDebiansFormat) {
    std::string copyright = readFile(installed("share/doc/zquser/copyright"));
    std::vector<std::string> license = lines(readFile(std::string(ZQ_SOURCE_DIR) + "/LICENSE"));
    ASSERT_GT(license.size(), 4u);
    EXPECT_EQ(license[2], "Copyright (c) 2026 the zquser authors");
    std::string expected =
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: zquser\n\n"
        "Files: *\n"
        "Copyright: 2026 the zquser authors\n"
        "License: Expat\n";
    for (size_t i = 4; i < license.size(); ++i)
        expected += license[i].empty() ? " .\n" : " " + license[i] + "\n";
    EXPECT_EQ(copyright, expected);
}

// lintian finds nothing to warn about in the package. A tag the package is known to raise is
// overridden in cmake/debian/lintian-overrides with its reason; an override that no longer
// matches anything is an error too, so that the file says only what is true.
TEST_F(Installed, LintianFindsNoErrorOrWarningInThePackage) {
    ASSERT_TRUE(fs::is_regular_file(package())) << package();
    auto r = runProcess({ZQ_LINTIAN, "--info", "--display-level", ">=info", package().string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& line : lines(r.out)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
        EXPECT_EQ(line.find("unused-override"), std::string::npos) << line;
        EXPECT_EQ(line.find("mismatched-override"), std::string::npos) << line;
    }
}

// Every library the installed binaries load from outside the tree belongs to a Debian package
// that the package depends on.
TEST_F(Installed, PackageDependsOnEveryLibraryTheInstalledBinariesLoad) {
    std::string depends = field("Depends");
    std::set<std::string> needed;
    for (const char* binary : {"bin/zqhost", "lib/zquser/zquser32.so", "lib/zquser/ZQUSER16.so",
                               "lib/zquser/libzqmachine.so"}) {
        auto ldd = runProcess({ZQ_LDD, installed(binary)});
        ASSERT_EQ(ldd.status, 0) << binary << ": " << ldd.err;
        EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
        for (const auto& line : lines(ldd.out)) {
            auto arrow = line.find(" => ");
            if (arrow == std::string::npos) continue;  // the vDSO and the loader itself
            std::string path = line.substr(arrow + 4, line.rfind(" (") - arrow - 4);
            if (path.rfind(tree().string() + "/", 0) == 0) continue;  // the package's own
            // dpkg knows a file by the path its package ships it under; on a merged /usr the
            // loader may name it by the other one.
            std::string other = path.rfind("/usr/", 0) == 0 ? path.substr(4) : "/usr" + path;
            std::string owner;
            for (const auto& candidate : {path, other}) {
                auto search = runProcess({ZQ_DPKG, "--search", candidate});
                if (search.status == 0) {
                    owner = search.out.substr(0, search.out.find_first_of(":,"));
                    break;
                }
            }
            EXPECT_NE(owner, "") << path << " belongs to no package";
            needed.insert(owner);
        }
    }
    EXPECT_TRUE(needed.count("libncursesw6")) << "zqhost draws with ncursesw";
    EXPECT_TRUE(needed.count("libzydis4.0")) << "zqhost's code pane decodes with Zydis";
    EXPECT_TRUE(needed.count("libelf1")) << "zqhost reads ELF symbol tables with libelf";
    for (const auto& name : needed) {
        std::string entry = ", " + depends + ",";
        EXPECT_TRUE(entry.find(", " + name + " ") != std::string::npos ||
                    entry.find(", " + name + ",") != std::string::npos)
            << name << " is not in Depends: " << depends;
    }
}

}  // namespace
