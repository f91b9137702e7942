// The dump window through zqhost, both plug-ins: Enter in the Selector Window dumps the
// highlighted selector, Esc gives the list back, and in the 32-bit build the alias the
// window reads through is asked for, aimed and given back through the DPMI host.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/scenarios/snapshot_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

class Dump : public zqtest::SnapshotScenario {
  protected:
    zqtest::ProcessResult run(const std::string& script, const std::string& target = "dump") {
        std::string path = dir.write("s.zq", script);
        std::map<std::string, std::string> env{{"ZQUSER", zqtest::kUnset},
                                               {"ZQUSERLOG", zqtest::kUnset},
                                               {"ZQUSEROPT", zqtest::kUnset}};
        return zqtest::runProcess(
            {ZQ_HOST_BINARY, "--build", std::to_string(GetParam()), "--target",
             std::string(ZQ_TEST_DATA) + "/scenarios/" + target + ".target.toml", "--script", path,
             "--snapshots", dir.file("shots"), "--machine-log", dir.file("machine.log")},
            env);
    }
    std::vector<std::string> int31Lines() {
        std::istringstream in(zqtest::readFile(dir.file("machine.log")));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("int31 ", 0) == 0) out.push_back(line);
        return out;
    }
    bool wide() const { return GetParam() == 32; }
};

// The list's one client row is screen row 13; the dump over it stands at (4, 14)-(57, 21),
// its client rows 15 to 19 from column 5.
TEST_P(Dump, EnterDumpsTheHighlightedSelectorAndEscGivesTheListBack) {
    auto r =
        run("key Ctrl-Enter Ctrl-S\n"
            "type \"97\"\n"
            "key Enter\n"
            "snapshot list\n"
            "key Enter\n"
            "snapshot dump\n"
            "key Down\n"
            "snapshot down\n"
            "key Esc\n"
            "snapshot back\n"
            "key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row("dump", 14).find("[ Dump of Selector 0097 ]"), std::string::npos) << shot("dump");
    std::string field0 = wide() ? ":00000000 " : ":0000 ";
    std::string field8 = wide() ? ":00000008 " : ":0008 ";
    std::string field16 = wide() ? ":00000010 " : ":0010 ";
    EXPECT_EQ(inside("dump", 15).substr(0, field0.size() + 32),
              field0 + "73 68 6F 72 74 20 73 65 short se")
        << shot("dump");
    // Past the limit of 0x0B the bytes are blank.
    EXPECT_EQ(inside("dump", 16).substr(0, field8.size() + 32),
              field8 + "67 6D 65 6E" + std::string(13, ' ') + "gmen    ")
        << shot("dump");
    EXPECT_EQ(inside("dump", 17).substr(0, field16.size() + 32), field16 + std::string(32, ' '));
    EXPECT_EQ(inside("down", 15).substr(0, field8.size() + 3), field8 + "67 ") << shot("down");
    EXPECT_EQ(shot("back"), shot("list"));
    EXPECT_EQ(shot("back", "attr"), shot("list", "attr"));
}

TEST_P(Dump, BytesOfEveryKindAndTheAliasOfThe32BitBuild) {
    auto r =
        run("key Ctrl-Enter Ctrl-S\n"
            "type \"8F\"\n"
            "key Enter Enter\n"
            "snapshot dump\n"
            "key Esc Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string field0 = wide() ? ":00000000 " : ":0000 ";
    // A carriage return and a byte above 0x7E show as the small dot.
    EXPECT_EQ(inside("dump", 15).substr(0, field0.size() + 24), field0 + "48 65 6C 6C 6F 0D B0 7E ")
        << shot("dump");
    EXPECT_EQ(inside("dump", 15).substr(field0.size() + 24, 12), "Hello\u2219\u2219~");

    auto lines = int31Lines();
    auto has = [&](const std::string& prefix) {
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    };
    if (!wide()) {
        // The 16-bit build reads through the selector and never asks for an alias.
        EXPECT_FALSE(has("int31 AX=0000 ")) << zqtest::readFile(dir.file("machine.log"));
        EXPECT_FALSE(has("int31 AX=0007 "));
        return;
    }
    // Allocate one descriptor, aim it at 0x00120000 with limit 0xFFFF and read-only data
    // rights (0xF3 & 0xF0), and give it back when the window closes.
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind("int31 AX=0000 ", 0) != 0) ++at;
    ASSERT_LT(at, lines.size()) << zqtest::readFile(dir.file("machine.log"));
    EXPECT_NE(lines[at].find("CX=0001"), std::string::npos) << lines[at];
    size_t out = lines[at].find("-> CF=0 AX=");
    ASSERT_NE(out, std::string::npos) << lines[at];
    std::string alias = lines[at].substr(out + 11, 4);
    ASSERT_LT(at + 4, lines.size());
    EXPECT_EQ(lines[at + 1].substr(0, 37), "int31 AX=0007 BX=" + alias + " CX=0012 DX=0000");
    EXPECT_EQ(lines[at + 2].substr(0, 37), "int31 AX=0008 BX=" + alias + " CX=0000 DX=FFFF");
    // CL is the rights; CH keeps what the host holds in the alias's extended byte.
    EXPECT_EQ(lines[at + 3].substr(0, 22), "int31 AX=0009 BX=" + alias + " ");
    EXPECT_EQ(lines[at + 3].substr(27, 3), "F0 ") << lines[at + 3];
    EXPECT_EQ(lines[at + 4].substr(0, 22), "int31 AX=0001 BX=" + alias + " ") << "freed on Esc";
}

// Esc typed while a search runs reaches it at its next look at the keyboard: the search gives
// up before the match half-way into the segment, says so, and the dump stays at offset 0.
// Without the Esc the same search finds the match.
TEST_P(Dump, EscCancelsARunningSearch) {
    const std::string open =
        "key Ctrl-Enter Ctrl-S\ntype \"8F\"\nkey Enter Enter Ctrl-N\n"
        "type \"'zz'\"\n";
    auto r = run(open +
                     "key Enter\npending Esc\nsnapshot cancelled\nkey Esc\n"
                     "snapshot after\nkey Esc Esc\n",
                 "search");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string field0 = wide() ? ":00000000 " : ":0000 ";
    EXPECT_NE(shot("cancelled").find(" No further matches found "), std::string::npos)
        << shot("cancelled");
    EXPECT_NE(shot("cancelled").find("'zz'"), std::string::npos) << shot("cancelled");
    EXPECT_EQ(inside("after", 15).substr(0, field0.size() + 3), field0 + "48 ") << shot("after");

    r = run(open + "key Enter\nsnapshot found\nkey Esc Esc\n", "search");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string field = wide() ? ":00008000 " : ":8000 ";
    EXPECT_EQ(inside("found", 15).substr(0, field.size() + 6), field + "7A 7A ") << shot("found");
}

// The search looks at the keyboard at every 500th byte it examines, the bytes it examines
// again after a candidate fails included. An Esc typed ahead reaches it at the first look,
// before the match: 41 42 at 1F2 over zeros (the B is the 500th byte examined) and
// 'AAAAAAAB' over 100 A's and a B (752 bytes examined up to the match at 5D). The dump stays
// at 0; without the Esc both are found.
struct TurnsCase {
    const char* name;
    const char* selector;
    const char* text;
    const char* found32;
    const char* found16;
};

const TurnsCase kTurnsCases[] = {
    {"TheMatchEndsOnThe500thTurn", "8F", "41 42", ":000001F2 41 42 ", ":01F2 41 42 "},
    {"FailedCandidatesCountTheirBytesAgain", "97", "'AAAAAAAB'", ":0000005D 41 41 ",
     ":005D 41 41 "},
};

class DumpTurns : public Dump {};

TEST_P(DumpTurns, AnEscTypedAheadCancelsAtTheFirstLook) {
    for (const auto& c : kTurnsCases) {
        SCOPED_TRACE(c.name);
        const std::string open = std::string("key Ctrl-Enter Ctrl-S\ntype \"") + c.selector +
                                 "\"\nkey Enter Enter Ctrl-N\ntype \"" + c.text + "\"\n";
        auto r = run(open +
                         "key Enter\npending Esc\nsnapshot cancelled\nkey Esc\n"
                         "snapshot after\nkey Esc Esc\n",
                     "turns");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string field0 = wide() ? ":00000000 " : ":0000 ";
        EXPECT_NE(shot("cancelled").find(" No further matches found "), std::string::npos)
            << shot("cancelled");
        EXPECT_EQ(inside("after", 15).substr(0, field0.size()), field0) << shot("after");

        r = run(open + "key Enter\nsnapshot found\nkey Esc Esc\n", "turns");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string found = wide() ? c.found32 : c.found16;
        EXPECT_EQ(inside("found", 15).substr(0, found.size()), found) << shot("found");
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, DumpTurns, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

INSTANTIATE_TEST_SUITE_P(Builds, Dump, ::testing::Values(32, 16),
                         [](const auto& test) { return "build" + std::to_string(test.param); });

}  // namespace
