// The plug-in's program-wide state, every layer's, back as a freshly loaded library has it: each
// recorded object is put back, and every writable object the built plug-in holds at namespace
// scope is recorded, so that one defined without its record fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/build.h"
#include "base/programstate.h"
#include "base/state.h"
#include "dump/uidmp.h"
#include "plugin/state.h"
#include "tests/support/process.h"
#include "ui/console.h"

namespace {

std::set<std::string> recordedNames() {
    std::set<std::string> names;
    for (const auto* s = zquser::ProgramState::first(); s; s = s->next()) names.insert(s->name());
    return names;
}

TEST(PluginStateTest, ResetPutsEveryRecordedObjectBackByteForByte) {
    ASSERT_NE(zquser::ProgramState::first(), nullptr);
    for (const auto* s = zquser::ProgramState::first(); s; s = s->next())
        std::memset(s->address(), 0xA5, s->size());
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    zquser::logFile = file;

    zquser::resetPluginState();

    for (const auto* s = zquser::ProgramState::first(); s; s = s->next())
        EXPECT_EQ(std::memcmp(s->address(), s->initial(), s->size()), 0) << s->name();
    EXPECT_EQ(zquser::logFile, nullptr);
    EXPECT_STREQ(zquser::searchText, "");
    EXPECT_EQ(zquser::console().window(), zquser::kScreenRect);
    EXPECT_EQ(zquser::console().attribute(), 0x07);
    // The log is forgotten, not closed: it is still the opener's to close.
    EXPECT_EQ(std::fputs("x", file), 1);
    std::fclose(file);
}

// The writable objects at namespace scope in the plug-in library of this test's build, as its
// symbol table names them (without the namespaces): what .data and .bss hold, less the records
// themselves and the functions' own statics (name()::buffer), which carry nothing.
std::set<std::string> writableObjects(const std::string& library) {
    auto r = zqtest::runProcess({ZQ_NM, "-C", "--defined-only", "--format=sysv", library});
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> names;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // NAME |VALUE |CLASS |TYPE |SIZE |LINE |SECTION
        std::vector<std::string> fields;
        std::stringstream row(line);
        std::string field;
        while (std::getline(row, field, '|')) {
            field.erase(0, field.find_first_not_of(' '));
            field.erase(field.find_last_not_of(' ') + 1);
            fields.push_back(field);
        }
        if (fields.size() < 7 || fields[3] != "OBJECT") continue;
        const std::string& section = fields[6];
        if (section != ".data" && section != ".bss" && section != ".tdata" && section != ".tbss")
            continue;
        std::string name = fields[0];
        if (name.rfind("zquser::", 0) != 0) continue;
        name.erase(0, std::strlen("zquser::"));
        const std::string anonymous = "(anonymous namespace)::";
        if (name.rfind(anonymous, 0) == 0) name.erase(0, anonymous.size());
        if (name.find(")::") != std::string::npos) continue;  // a function's own
        if (name.rfind("programState_", 0) == 0 || name.rfind("ProgramState::", 0) == 0) continue;
        names.insert(name);
    }
    return names;
}

TEST(PluginStateTest, EveryWritableObjectOfThePlugInIsRecorded) {
    auto objects = writableObjects(zquser::kBuild16 ? ZQ_PLUGIN16 : ZQ_PLUGIN32);
    // The library's symbol table is there (the variables the entry points keep are in it).
    ASSERT_TRUE(objects.count("logFile")) << "no symbols read from the plug-in";
    EXPECT_EQ(objects, recordedNames())
        << "an object at namespace scope that can change must be defined with ZQ_PROGRAM_STATE";
}

}  // namespace
