#include "host/views.h"

#include <functional>
#include <string>
#include <utility>

#include "host/script/commands.h"
#include "host/script/systemtables.h"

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

// A view without a question over one of the print commands' texts.
void addView(Debugger& debugger, char letter, const char* name, const char* summary,
             const char* title, std::function<std::string(Debugger&)> text) {
    DebuggerViews::View view;
    view.letter = letter;
    view.name = name;
    view.summary = summary;
    view.title = title;
    view.text = [&debugger, text = std::move(text)](const std::string&) { return text(debugger); };
    debugger.addView(std::move(view));
}

}  // namespace

void addViews(Debugger& debugger) {
    debugger.addView(tableView(debugger, true));
    debugger.addView(tableView(debugger, false));
    addView(debugger, 'R', "Registers", "the registers and the stop", "Registers and the stop",
            registerText);
    addView(debugger, 'I', "IDT", "the interrupt descriptor table",
            "IDT  the interrupt descriptor table", idtText);
    addView(debugger, 'T', "TSS", "the task state segment TR names",
            "TSS  the task state segment TR names", tssText);
    // The pages (P, pagesText, with the question "Pages (Enter: all; ADDR LEN; --selector
    // SEL): ") and the walk of an address (A, translateText, "Translate (ADDR): ") are added
    // here.
}

}  // namespace zqhost
