/*
 * Checks how script text becomes commands, and what a bad line reports. Sample scripts go through
 * parseScript, and the fields of the resulting commands are compared by index, so a line added in
 * the middle of a sample shifts the indexes after it. The line-at-a-time reader is then held to
 * the same results: its commands must match the parsed ones, and its check of the whole text must
 * raise the same error. The error table pins the full wording of the messages, so a change of
 * wording in the parser needs a change here too.
 */
#include "host/script/script.h"

#include <gtest/gtest.h>

#include "host/common/errors.h"
#include "tests/support/cases.h"

namespace {

using Kind = zqhost::ScriptCommand::Kind;

// Numbers appear here in decimal and in hex with 0x, and key names in more than one case. The
// sample is a raw string, so the backslashes in the type line reach the parser as written.
TEST(ScriptTest, ParsesEveryCommand) {
    auto commands = zqhost::parseScript(R"(# a comment
key Esc ctrl-enter 0x1C0D   # trailing comment

burst Up Up
pending Esc
type "a \"b\" \\ # c"
click 80 25
press 1 1
move 2 3
release 4 5
load "APP.EXE" 0x1000
load null 7
unload "X" 4294967295
start
stop EP_BKPT
stop 255
poll 0x1234
init
done
snapshot first
)",
                                        "s.zq");
    ASSERT_EQ(commands.size(), 18u);
    EXPECT_EQ(commands[0].kind, Kind::Key);
    EXPECT_EQ(commands[0].line, 2);
    // A key can be given by name in lower case or directly as its 16-bit code, so 0x1C0D stands
    // beside the named keys in one list.
    EXPECT_EQ(commands[0].keys, (std::vector<uint16_t>{0x011B, 0x1C0A, 0x1C0D}));
    EXPECT_EQ(commands[1].kind, Kind::Burst);
    EXPECT_EQ(commands[2].kind, Kind::Pending);
    EXPECT_EQ(commands[3].text, "a \"b\" \\ # c");
    EXPECT_EQ(commands[4].kind, Kind::Click);
    EXPECT_EQ(commands[4].x, 80);
    EXPECT_EQ(commands[4].y, 25);
    EXPECT_EQ(commands[8].name, std::optional<std::string>("APP.EXE"));
    EXPECT_EQ(commands[8].value, 0x1000u);
    // The word null gives no name at all, which is kept apart from a name in quotes.
    EXPECT_EQ(commands[9].name, std::nullopt);
    // 4294967295 is 2^32 - 1, the largest module value; the error table has the next one,
    // 0x100000000, refused.
    EXPECT_EQ(commands[10].value, 0xFFFFFFFFu);
    // A stop reason given by name is stored as its number, just as 255 in the next line is, so
    // code that uses the command sees only numbers.
    EXPECT_EQ(commands[12].value, 3u);
    EXPECT_EQ(commands[13].value, 255u);
    EXPECT_EQ(commands[14].value, 0x1234u);
    EXPECT_EQ(commands[16].kind, Kind::Done);
    EXPECT_EQ(commands[17].text, "first");
}

// One field serves different commands: text is a pattern for find, a file for save and
// save-target, and the subject for print. Check the kind before reading a field's meaning.
TEST(ScriptTest, ParsesTheCommandsThatReadAndCheck) {
    auto commands = zqhost::parseScript(R"(print ldt
print regs
dump 0x57:1F0 0x20
dump 120000 16
find 57 'Sample Report' 20 "x" --max 3
find 4F:10 "MZ"
save 8F:0 0x100 out/seg.bin
expect "No further"
expect-not "Invalid"
save-target stop.toml
save-target small.toml --max-bytes 0x1000
find 57 41 --max-bytes 0x100000000 --max 2
find 57 41 --max 2 --max-bytes 4096
)",
                                        "s.zq");
    ASSERT_EQ(commands.size(), 13u);
    // find reads at most 1 GiB unless told otherwise, up to a whole 4 GiB segment; its
    // options come in either order.
    EXPECT_EQ(commands[4].maxBytes, 1ull << 30);
    EXPECT_EQ(commands[5].maxBytes, 1ull << 30);
    // 0x100000000 is 2^32, one more than a 32-bit number can hold, so the bound needs a 64-bit
    // field.
    EXPECT_EQ(commands[11].maxBytes, 1ull << 32);
    EXPECT_EQ(commands[11].max, 2u);
    // The options are taken off the end of the line, and the pattern keeps only what stands before
    // them.
    EXPECT_EQ(commands[11].text, "41");
    EXPECT_EQ(commands[12].maxBytes, 4096u);
    EXPECT_EQ(commands[12].max, 2u);
    EXPECT_EQ(commands[12].text, "41");
    EXPECT_EQ(commands[9].kind, Kind::SaveTarget);
    EXPECT_EQ(commands[9].text, "stop.toml");
    // save-target keeps its --max-bytes bound in max, not in maxBytes as find does. Without the
    // option it is 64 * 2^20 bytes, 64 MiB.
    EXPECT_EQ(commands[9].max, 64u << 20);
    EXPECT_EQ(commands[10].max, 0x1000u);
    EXPECT_EQ(commands[0].kind, Kind::Print);
    EXPECT_EQ(commands[0].text, "ldt");
    EXPECT_EQ(commands[1].text, "regs");
    // Addresses stay text, evaluated at the stop the command runs at; the colon outside
    // parentheses makes a dump's SEL:OFF.
    EXPECT_EQ(commands[2].kind, Kind::Dump);
    EXPECT_EQ(commands[2].address, "0x57:1F0");
    EXPECT_EQ(commands[2].length, 0x20u);
    // Without a colon the same dump word gives another kind, DumpLinear. The length 16 is read as
    // decimal, while the address is left as it was typed.
    EXPECT_EQ(commands[3].kind, Kind::DumpLinear);
    EXPECT_EQ(commands[3].address, "120000");
    EXPECT_EQ(commands[3].length, 16u);
    // The pattern is the text as written, quotes and blanks included, for the pattern reader.
    EXPECT_EQ(commands[4].kind, Kind::Find);
    EXPECT_EQ(commands[4].address, "57");
    EXPECT_EQ(commands[4].text, "'Sample Report' 20 \"x\"");
    EXPECT_EQ(commands[4].max, 3u);
    EXPECT_EQ(commands[5].address, "4F:10");
    EXPECT_EQ(commands[5].text, "\"MZ\"");
    // Without --max the limit is the largest 64-bit value, so find needs no separate mark for
    // having no limit.
    EXPECT_EQ(commands[5].max, UINT64_MAX);
    EXPECT_EQ(commands[6].kind, Kind::Save);
    EXPECT_EQ(commands[6].address, "8F:0");
    EXPECT_EQ(commands[6].length, 0x100u);
    EXPECT_EQ(commands[6].text, "out/seg.bin");
    EXPECT_EQ(commands[7].kind, Kind::Expect);
    EXPECT_EQ(commands[7].text, "No further");
    EXPECT_EQ(commands[8].kind, Kind::ExpectNot);
}

// These commands keep their address in text, where dump, find, save and disasm use the address
// field.
TEST(ScriptTest, ParsesTheBreakpointCommands) {
    auto commands = zqhost::parseScript(R"(break 8:101234
break "cs:eip + 4"
delete 101234
clear
watch write 2FF020 4
watch access 0x2FF000 0x10
continue
run-to sym_main
step-over
)",
                                        "s.zq");
    ASSERT_EQ(commands.size(), 9u);
    const Kind kinds[] = {Kind::Break, Kind::Break,    Kind::Delete, Kind::Clear,   Kind::Watch,
                          Kind::Watch, Kind::Continue, Kind::RunTo,  Kind::StepOver};
    // The kinds are compared in script order, and the count was asserted first so that the loop
    // cannot run past the end of kinds.
    for (size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(commands[i].kind, kinds[i]) << i;
    // Addresses stay text: they are evaluated at the stop they are used at.
    EXPECT_EQ(commands[0].text, "8:101234");
    // The outer quotes only hold the words together and are dropped; the blanks inside them stay.
    EXPECT_EQ(commands[1].text, "cs:eip + 4");
    EXPECT_EQ(commands[2].text, "101234");
    // value tells the two watches apart: 0 for write and 1 for access.
    EXPECT_EQ(commands[4].value, 0u);
    EXPECT_EQ(commands[4].text, "2FF020");
    EXPECT_EQ(commands[4].length, 4u);
    EXPECT_EQ(commands[5].value, 1u);
    EXPECT_EQ(commands[5].length, 0x10u);
    EXPECT_EQ(commands[7].text, "sym_main");
}

// Every command that takes an address takes the evaluator's expressions: registers, symbols,
// SEL:OFF with an expression on each side, one word or a text in double quotes.
TEST(ScriptTest, AddressesAreExpressionsInEveryCommand) {
    // The raw string needs its own delimiter, zq, because the third line contains a closing
    // parenthesis followed by a quote, which would end a plain raw string there.
    auto commands = zqhost::parseScript(R"zq(dump eip 4
dump "cs:eip + 1" 3
dump "(ds + 8):(esi * 2)" 0x10
dump "ds+8" 0x10
save ds:esi 0x10 out.bin
find ds:esi+2 41
find "ss + 0" 41
watch write "ds:esi" 4
dump $data 4
)zq",
                                        "s.zq");
    ASSERT_EQ(commands.size(), 9u);
    // A colon outside parentheses decides between Dump and DumpLinear, quoted or not: "cs:eip + 1"
    // is a Dump, while "ds+8" names a register but has no colon and is a DumpLinear.
    const Kind kinds[] = {Kind::DumpLinear, Kind::Dump, Kind::Dump,  Kind::DumpLinear, Kind::Save,
                          Kind::Find,       Kind::Find, Kind::Watch, Kind::DumpLinear};
    // A name with a $ may be a target's symbol: it is evaluated where the command runs.
    const char* addresses[] = {"eip",    "cs:eip + 1", "(ds + 8):(esi * 2)",
                               "ds+8",   "ds:esi",     "ds:esi+2",
                               "ss + 0", "ds:esi",     "$data"};
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].kind, kinds[i]) << i;
        // Entry 7 is the watch, which keeps its address in text; the others have it in address.
        EXPECT_EQ(i == 7 ? commands[i].text : commands[i].address, addresses[i]) << i;
    }
}

// The count goes into length, which here is a number of instructions and not of bytes.
TEST(ScriptTest, ParsesDisasmWithItsCountOrTheDefault) {
    auto commands = zqhost::parseScript(R"(disasm 47:1B 5
disasm "cs:eip + 2"
disasm 110042 0x10
disasm 47:0 1000
)",
                                        "s.zq");
    ASSERT_EQ(commands.size(), 4u);
    for (const auto& c : commands) EXPECT_EQ(c.kind, Kind::Disasm);
    // The address stays text, for the debugger to evaluate at the stop.
    EXPECT_EQ(commands[0].address, "47:1B");
    EXPECT_EQ(commands[0].length, 5u);
    EXPECT_EQ(commands[1].address, "cs:eip + 2");
    // A line without a count gets the default at parsing, so the command that runs has its count
    // either way.
    EXPECT_EQ(commands[1].length, zqhost::kDisasmDefaultCount);
    EXPECT_EQ(commands[2].length, 0x10u);
    // 1000 is the largest count accepted; the error table has 1001 and 0 refused.
    EXPECT_EQ(commands[3].length, zqhost::kDisasmMostCount);
}

// Read a line at a time, a script gives the commands parseScript gives, with their lines; a
// last line without a newline counts. A bad line is met only when the reader reaches it, and
// the check of the whole text meets it before any command is taken.
TEST(ScriptTest, AReaderGivesTheParsedCommandsALineAtATime) {
    const std::string text = "key Esc\n\n# c\r\ntype \"ab\"\r\nstart\nsnapshot last";
    auto parsed = zqhost::parseScript(text, "s.zq");
    ASSERT_EQ(parsed.size(), 4u);
    zqhost::ScriptReader reader(text, "s.zq");
    // Comparing with the parsed commands, and not with values written out here, shows that the two
    // ways of reading agree; the values themselves are pinned in the tests above.
    for (const auto& p : parsed) {
        auto c = reader.next();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->kind, p.kind);
        EXPECT_EQ(c->line, p.line);
        EXPECT_EQ(c->word, p.word);
        EXPECT_EQ(c->keys, p.keys);
        EXPECT_EQ(c->text, p.text);
    }
    EXPECT_EQ(parsed[3].line, 6);
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.next()) << "the end stays the end";

    zqhost::ScriptReader late("start\nkey Esc\njump\n", "s.zq");
    EXPECT_THROW(late.check(), zqhost::InputError);
    EXPECT_EQ(late.next()->kind, Kind::Start);
    EXPECT_EQ(late.next()->kind, Kind::Key);
    // The two good lines were handed out first, so a script read as it runs can have carried out
    // commands before its bad line is met. Calling check beforehand is what finds the error early.
    EXPECT_THROW(late.next(), zqhost::InputError);
}

// text is a whole script, and message is all that what() gives: file, line and explanation, for
// example "s.zq:1: usage: start".
struct ErrorRow {
    const char* name;
    const char* text;
    const char* message;
};

class ScriptErrors : public ::testing::TestWithParam<ErrorRow> {};

// Both ways in are tried for each row. ADD_FAILURE does not leave the test, so when parseScript
// accepts a bad script the reader's check is still tried and reported.
TEST_P(ScriptErrors, NameFileAndLine) {
    const ErrorRow& c = GetParam();
    try {
        zqhost::parseScript(c.text, "s.zq");
        ADD_FAILURE() << "accepted: " << c.text;
    } catch (const zqhost::InputError& e) {
        EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
    // The check of a script read as it runs finds the same.
    try {
        // Only check is called, so the error must come without a single command having been taken.
        zqhost::ScriptReader(c.text, "s.zq").check();
        ADD_FAILURE() << "accepted by the check: " << c.text;
    } catch (const zqhost::InputError& e) {
        EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
}

const ErrorRow kErrors[] = {
    // An unknown command names the nearest known one, gdb's the command it is here.
    {"UnknownCommand", "start\njump\n", "s.zq:2: unknown command 'jump': did you mean 'dump'?"},
    {"UnknownCommandInAnotherCase", "Print regs\n",
     "s.zq:1: unknown command 'Print': did you mean 'print'?"},
    {"UnknownCommandBegun", "save-t x\n",
     "s.zq:1: unknown command 'save-t': did you mean 'save-target'?"},
    {"UnknownCommandFarFromAll", "frobnicate\n",
     "s.zq:1: unknown command 'frobnicate' (the manual lists the commands: man zqhost)"},
    {"GdbsExamine", "x/16xb 0x1000\n",
     "s.zq:1: unknown command 'x/16xb': gdb's x is 'dump ADDR LEN' here"},
    {"GdbsStepi", "stepi\n", "s.zq:1: unknown command 'stepi': gdb's stepi is 'key F8' here"},
    {"GdbsQuit", "quit\n", "s.zq:1: unknown command 'quit': gdb's quit is 'key F10' here"},
    {"GdbsInfo", "info registers\n",
     "s.zq:1: unknown command 'info': gdb's info is 'print regs|ldt|gdt|idt|tss' here"},
    {"KeyWithoutKeys", "key\n", "s.zq:1: usage: key K [K ...]"},
    {"UnknownKey", "key Esc Ctrl-Q\n", "s.zq:1: unknown key 'Ctrl-Q'"},
    {"TypeWithoutQuotes", "type abc\n", "s.zq:1: type takes a text in double quotes"},
    {"UnclosedText", "type \"abc\n", "s.zq:1: a text is not closed with \""},
    {"TypeOfATab", "type \"a\tb\"\n", "s.zq:1: type: a character outside 0x20-0x7E"},
    {"ColumnOutOfRange", "click 81 1\n", "s.zq:1: '81' is out of range (a column 1-80)"},
    {"CellZero", "click 0 1\n", "s.zq:1: cells are numbered from 1"},
    {"PressWithoutARow", "press 1\n", "s.zq:1: usage: press X Y"},
    {"ModuleNameWithoutQuotes", "load APP 1\n",
     "s.zq:1: the module name is a text in double quotes or null"},
    {"ModuleValueOutOfRange", "load \"A\" 0x100000000\n",
     "s.zq:1: '0x100000000' is out of range (a 32-bit module value)"},
    {"UnknownStopReason", "stop EP_NOPE\n",
     "s.zq:1: 'EP_NOPE' is not a number (a stop-reason name or 0-255)"},
    {"StopReasonOutOfRange", "stop 256\n",
     "s.zq:1: '256' is out of range (a stop-reason name or 0-255)"},
    {"NegativePoll", "poll -1\n", "s.zq:1: '-1' is not a number (a 32-bit value)"},
    {"StartWithAWord", "start now\n", "s.zq:1: usage: start"},
    {"SnapshotOutsideTheFolder", "snapshot ../x\n", "s.zq:1: a snapshot name is a plain file name"},
    {"QuotedCommand", "\"key\" Esc\n", "s.zq:1: a line starts with a command"},
    {"PrintOfSomethingElse", "print ivt\n", "s.zq:1: usage: print ldt|gdt|regs|idt|tss|pages|sym"},
    {"PrintOfNothing", "print\n", "s.zq:1: usage: print ldt|gdt|regs|idt|tss|pages|sym"},
    {"DumpWithoutALength", "dump 57:0\n", "s.zq:1: usage: dump ADDR LEN"},
    {"DisasmWithoutAnAddress", "disasm\n", "s.zq:1: usage: disasm ADDR [COUNT]"},
    {"DisasmWithTwoCounts", "disasm 47:0 5 6\n", "s.zq:1: usage: disasm ADDR [COUNT]"},
    {"DisasmOfAnEmptyAddress", "disasm \"\"\n", "s.zq:1: disasm: the address is empty"},
    {"DisasmOfNoInstruction", "disasm 47:0 0\n",
     "s.zq:1: '0' is out of range (a count of 1 to 1000)"},
    {"DisasmPastTheMost", "disasm 47:0 1001\n",
     "s.zq:1: '1001' is out of range (a count of 1 to 1000)"},
    {"DisasmOfAWordForACount", "disasm 47:0 five\n",
     "s.zq:1: 'five' is not a number (a count of 1 to 1000)"},
    {"DumpOfNoBytes", "dump 57:0 0\n", "s.zq:1: '0' is out of range (a length)"},
    {"DumpOfALengthPastFourGigabytes", "dump 0 0x100000000\n",
     "s.zq:1: '0x100000000' is out of range (a length)"},
    // Lengths stay numbers: no registers in them.
    {"DumpOfARegistersLength", "dump 57:0 ecx\n", "s.zq:1: 'ecx' is not a number (a length)"},
    {"DumpAtAnEmptyAddress", "dump \" \" 4\n", "s.zq:1: dump: the address is empty"},
    // gdb's forms of an address get what to write instead.
    {"DumpAtGdbsStar", "dump *0x1001E3 16\n",
     "s.zq:1: '*0x1001E3': gdb's * is not written here: an address is an expression (write "
     "'0x1001E3')"},
    {"BreakAtGdbsStarAndRegisters", "break \"*($sp + 4)\"\n",
     "s.zq:1: '*($sp + 4)': gdb's * and $ are not written here: an address is an expression "
     "(write '(esp + 4)')"},
    {"WatchAtGdbsStar", "watch write *0x2FF020 4\n",
     "s.zq:1: '*0x2FF020': gdb's * is not written here: an address is an expression (write "
     "'0x2FF020')"},
    {"FindWithoutAPattern", "find 57\n",
     "s.zq:1: usage: find SEL[:OFF] PATTERN [--max N] [--max-bytes N]"},
    {"FindWithAMaxOfZero", "find 57 41 --max 0\n", "s.zq:1: --max 0 finds nothing"},
    {"FindReadingNothing", "find 57 41 --max-bytes 0\n", "s.zq:1: --max-bytes 0 reads nothing"},
    {"FindReadingPastASegment", "find 57 41 --max-bytes 0x100000001\n",
     "s.zq:1: '0x100000001' is out of range (the most bytes to read)"},
    {"FindReadingAWord", "find 57 41 --max-bytes all\n",
     "s.zq:1: 'all' is not a number (the most bytes to read)"},
    {"FindWithTwoBounds", "find 57 41 --max-bytes 10 --max-bytes 20\n",
     "s.zq:1: find: --max-bytes is given twice"},
    {"SaveWithoutAFile", "save 57:0 16\n", "s.zq:1: usage: save ADDR LEN FILE"},
    {"SaveAtAnEmptyAddress", "save \"\" 16 f\n", "s.zq:1: save: the address is empty"},
    {"SaveTargetWithAnotherOption", "save-target f.toml --max 3\n",
     "s.zq:1: usage: save-target FILE [--max-bytes N]"},
    {"SaveTargetWithoutAFile", "save-target\n", "s.zq:1: usage: save-target FILE [--max-bytes N]"},
    {"ExpectWithoutQuotes", "expect REPORT\n", "s.zq:1: expect takes a text in double quotes"},
    {"ExpectNotOfNothing", "expect-not \"\"\n", "s.zq:1: expect-not: the text is empty"},
    {"BreakWithoutAnAddress", "break\n", "s.zq:1: usage: break ADDR"},
    {"BreakAtTwoAddresses", "break 8:10 8:20\n", "s.zq:1: usage: break ADDR"},
    {"BreakAtAnEmptyText", "break \"\"\n", "s.zq:1: break: the address is empty"},
    {"DeleteWithoutAnAddress", "delete\n", "s.zq:1: usage: delete ADDR"},
    {"RunToWithoutAnAddress", "run-to\n", "s.zq:1: usage: run-to ADDR"},
    {"ClearWithAWord", "clear all\n", "s.zq:1: usage: clear"},
    {"ContinueWithAWord", "continue 5\n", "s.zq:1: usage: continue"},
    {"StepOverWithAWord", "step-over 2\n", "s.zq:1: usage: step-over"},
    {"WatchOfAnotherKind", "watch read 1000 4\n", "s.zq:1: usage: watch write|access ADDR LEN"},
    {"WatchWithoutALength", "watch write 1000\n", "s.zq:1: usage: watch write|access ADDR LEN"},
    {"WatchOfNoBytes", "watch access 1000 0\n", "s.zq:1: '0' is out of range (a length)"},
    {"WatchOfALengthThatIsNoNumber", "watch write 1000 four\n",
     "s.zq:1: 'four' is not a number (a length)"},
};

// Each row becomes a test of its own, so one wrong message does not hide the others, and a row
// added to the table runs without further code.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptErrors, ::testing::ValuesIn(kErrors), zqtest::RowName{});

}  // namespace
