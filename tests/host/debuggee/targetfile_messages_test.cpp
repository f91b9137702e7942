// The parser's words for a target file's usual slips replaced by the reader's, and an unknown
// name answered with the names there are and the nearest one.
#include "host/debuggee/targetfile.h"

#include <gtest/gtest.h>

#include "tests/host/debuggee/targetfile_cases.h"
#include "tests/support/cases.h"

namespace {

using zqtest::targetfile::ErrorRow;
using zqtest::targetfile::TargetErrors;

const ErrorRow kHints[] = {
    {"AssemblerHexadecimal", "[[descriptor]]\nselector = 0x8F\nbase = 200000h\n",
     "t.toml:3: '200000h' is no TOML number: write hexadecimal numbers as 0x200000"},
    {"AssemblerHexadecimalUpperCase", "[debugger]\nprocess_handle = 5CH # the handle\n",
     "t.toml:2: '5CH' is no TOML number: write hexadecimal numbers as 0x5C"},
    {"DosPathInDoubleQuotes", "[[module]]\nname = \"A\"\nfile = \"C:\\PROG\"\n",
     "t.toml:3: in double quotes a backslash starts an escape: write 'C:\\PROG' in single "
     "quotes"},
    {"MissingDoubleQuote", "[[module]]\nname = \"A\nvalue = 1\n",
     "t.toml:2: the text \"A has no closing quote (\") on its line"},
    {"MissingSingleQuote", "[[module]]\nname = 'A\nvalue = 1\n",
     "t.toml:2: the text 'A has no closing quote (') on its line"},
    {"TextWithoutQuotes", "[[module]]\nname = A.EXE\n",
     "t.toml:2: 'A.EXE' is no value: a text is written in quotes (\"A.EXE\"), a number as 0x1F "
     "or 31, a flag as true or false"},
    // Other parser errors keep the parser's words.
    {"BadHexDigit", "[debugger]\nprocess_handle = 0x5G\n",
     "t.toml:2: Error while parsing hexadecimal integer: expected digit, saw 'G'"},
    {"KeyMisspelt", "[[descriptor]]\nselector = 0x8F\nacess = 0xF3\n",
     "t.toml:3: unknown key 'acess' in [[descriptor]]: did you mean 'access'? (the keys are "
     "selector, access, base, limit, granular, big, available)"},
    {"RegisterCutShort", "[registers]\nefl = 0x202\n",
     "t.toml:2: unknown register 'efl' in [registers]: did you mean 'eflags'? (the registers are "
     "eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags, cs, ds, es, fs, gs, ss)"},
    {"RegisterInUpperCase", "[registers]\nEAX = 1\n",
     "t.toml:2: unknown register 'EAX' in [registers]: did you mean 'eax'? (the registers are "
     "eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags, cs, ds, es, fs, gs, ss)"},
    // "e" begins too many registers, and is all of one edit from "es".
    {"RegisterTooShortToGuess", "[registers]\ne = 1\n",
     "t.toml:2: unknown register 'e' in [registers] (the registers are eax, ebx, ecx, edx, esi, "
     "edi, ebp, esp, eip, eflags, cs, ds, es, fs, gs, ss)"},
    {"ProcessorKeySwapped", "[processor]\ngdt_limti = 0xFF\n",
     "t.toml:2: unknown key 'gdt_limti' in [processor]: did you mean 'gdt_limit'? (the keys are "
     "cpl, cr0, cr3, cr4, efer, gdt_base, gdt_limit, idt_base, idt_limit, ldtr, ldt_base, "
     "ldt_limit, tr, tr_access, tr_base, tr_limit)"},
    {"StopReasonMisspelt", "[debugger]\nstop_reason = \"ep_bkpt\"\n",
     "t.toml:2: unknown stop reason 'ep_bkpt': did you mean 'EP_BKPT'? (the stop reasons are "
     "EP_NONE, EP_CTRLBRK, EP_TRACE, EP_BKPT, EP_TERM, EP_LOADED, EP_RUNNING, EP_SWAPPED, "
     "EP_STEP, EP_KEYINTR, EP_SYSBKPT, EP_GLOBAL, EP_NMI, EP_HARDBKP, EP_EXCEPTION, EP_FPERROR, "
     "EP_ALLFROZEN, EP_THREADTERM, EP_SIGNAL, EP_NEWPROCESS, EP_WINBKPT, EP_EXCEPFIRSTTRY, "
     "EP_EXCEPUNEXPECTED, EP_EXCEPTERMINATE, EP_SYSERROR); or give its number, 0 to 0xFF"},
    // A byte written as C or an assembler writes it.
    {"ByteWithTheCPrefix", "[[memory]]\naddress = 0x1000\nbytes = \"0x55\"\n",
     "t.toml:3: '0x55' is not a byte in 'bytes': write it as 55; each byte is two hexadecimal "
     "digits without 0x, blanks between (bytes = \"55 AA 0F\")"},
    {"BytesWithCommas", "[[memory]]\naddress = 0x1000\nbytes = \"55, AA\"\n",
     "t.toml:3: '55,' is not a byte in 'bytes': write it as 55; each byte is two hexadecimal "
     "digits without 0x, blanks between (bytes = \"55 AA 0F\")"},
    {"ByteWithTheAssemblersSuffix", "[[memory]]\naddress = 0x1000\nbytes = \"0FFh\"\n",
     "t.toml:3: '0FFh' is not a byte in 'bytes': write it as FF; each byte is two hexadecimal "
     "digits without 0x, blanks between (bytes = \"55 AA 0F\")"},
    // A descriptor renumbered onto the plug-in's own entry, which a module still names by its
    // old selector: the descriptor's own line is said first.
    {"RenumberedOntoThePluginsEntry",
     "[debugger]\ncode_selector = 0x1F\n[[descriptor]]\nselector = 0x1F\naccess = 0xF3\n"
     "base = 0\nlimit = 0\n[[module]]\nname = \"A\"\nsegments = [0x8F]\n",
     "t.toml:3: selector 0x1F names entry 3, which the debugger itself uses for the plug-in's "
     "code: change code_selector at line 2 or this selector"},
    // Renumbered onto the top entry, which is the target's to take: only the module is wrong.
    {"RenumberedOntoTheTopEntry",
     "[[descriptor]]\nselector = 0xFFFC\naccess = 0xF3\nbase = 0\nlimit = 0\n[[module]]\n"
     "name = \"A\"\nsegments = [0x8F]\n",
     "t.toml:6: segment 1 of module 'A', selector 0x8F, names no [[descriptor]]"},
    // A list's table written with one bracket, in each order, and an ordinary table given twice.
    {"ListTableWithOneBracket",
     "[[descriptor]]\nselector = 0x0F\n\n[descriptor]\nselector = 0x17\n",
     "t.toml:4: write [[descriptor]], with two brackets, as at line 1: each descriptor is one "
     "table of the [[descriptor]] list"},
    {"ListTableWithOneBracketTwice", "[memory]\naddress = 0x1000\n\n[ memory ]\nsize = 1\n",
     "t.toml:4: write [[memory]], with two brackets (here and at line 1): each memory is one "
     "table of the [[memory]] list"},
    {"ListTableWithOneBracketFirst", "[module]\nname = \"A\"\n# more\n[[module]]\nname = \"B\"\n",
     "t.toml:1: write [[module]], with two brackets, as at line 4: each module is one table of "
     "the [[module]] list"},
    {"TableGivenTwice", "[debugger]\nthread_id = 1\n[registers]\neax = 1\n[debugger]\n",
     "t.toml:5: [debugger] is given twice (first at line 1): write all its keys under one "
     "[debugger]"},
    {"TopLevelKeyFarFromAll", "colour = 3\n",
     "t.toml:1: unknown key 'colour' (the keys are name, debugger, registers, drives, processor, "
     "descriptor, global_descriptor, memory, page_table, symbol, module)"},
};

INSTANTIATE_TEST_SUITE_P(Hints, TargetErrors, ::testing::ValuesIn(kHints), zqtest::RowName{});

}  // namespace
