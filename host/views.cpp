#include "host/views.h"

#include "host/script/commands.h"

namespace zqhost {
namespace {

DebuggerViews::View tableView(Debugger& debugger, bool global) {
    DebuggerViews::View view;
    view.letter = global ? 'G' : 'L';
    view.name = global ? "GDT" : "LDT";
    view.summary = global ? "the global descriptor table" : "the local descriptor table";
    view.title = global ? "GDT  the global descriptor table" : "LDT  the local descriptor table";
    view.text = [&debugger, global](const std::string&) {
        return descriptorTable(debugger.plugin().build16(), global, debugger.ownEntries());
    };
    return view;
}

}  // namespace

void addViews(Debugger& debugger) {
    debugger.addView(tableView(debugger, true));
    debugger.addView(tableView(debugger, false));
    DebuggerViews::View registers;
    registers.letter = 'R';
    registers.name = "Registers";
    registers.summary = "the registers and the stop";
    registers.title = "Registers and the stop";
    registers.text = [&debugger](const std::string&) { return registerText(debugger); };
    debugger.addView(std::move(registers));
    // The IDT (I, idtText), the TSS (T, tssText), the pages (P, pagesText, with the question
    // "Pages (Enter: all; ADDR LEN; --selector SEL): ") and the walk of an address (A,
    // translateText, "Translate (ADDR): ") are added here, after the registers.
}

}  // namespace zqhost
