/*
 * Builds the debugger's table, register and paging views and registers them with it. Each view
 * pairs fixed menu words with a closure that makes its text, so nothing is formatted at
 * registration and the text is produced afresh whenever the closure is called. The closures hold
 * the debugger by reference, so it must outlive them. addViews() adds the views one after another,
 * and that sequence is the menu's order.
 */
#include "host/views.h"

#include <functional>
#include <string>
#include <utility>

#include "host/script/commands.h"
#include "host/script/pages.h"
#include "host/script/systemtables.h"

namespace zqhost {
namespace {

DebuggerViews::View tableView(Debugger& debugger, bool global) {
    DebuggerViews::View view;
    view.letter = global ? 'G' : 'L';
    view.name = global ? "GDT" : "LDT";
    view.summary = global ? "the global descriptor table" : "the local descriptor table";
    view.title = global ? "GDT  the global descriptor table" : "LDT  the local descriptor table";
    // The plug-in's width and the debugger's own entries are asked for inside the closure, because
    // either may differ by the time the view is shown. The arguments are ignored.
    view.text = [&debugger, global](const std::string&) {
        return descriptorTable(debugger.plugin().build16(), global, debugger.ownEntries());
    };
    return view;
}

// A view over one of the print commands' texts; with a question, the answer is the text's
// arguments.
DebuggerViews::View viewOf(Debugger& debugger, char letter, const char* name, const char* summary,
                           const char* title,
                           std::function<std::string(Debugger&, const std::string&)> text,
                           const char* question = nullptr) {
    DebuggerViews::View view;
    view.letter = letter;
    view.name = name;
    view.summary = summary;
    view.title = title;
    // Without a question the field keeps the default View gives it.
    if (question) view.question = question;
    // `text` is moved into the closure, which outlives this call; a reference to the parameter
    // would dangle.
    view.text = [&debugger, text = std::move(text)](const std::string& arguments) {
        return text(debugger, arguments);
    };
    return view;
}

// Adapts a text function that takes no arguments by wrapping it in a lambda that drops them. The
// lambda captures, so it cannot convert to a function pointer, and the call reaches the overload
// above instead of recursing.
DebuggerViews::View viewOf(Debugger& debugger, char letter, const char* name, const char* summary,
                           const char* title, std::string (*text)(Debugger&)) {
    return viewOf(debugger, letter, name, summary, title,
                  [text](Debugger& d, const std::string&) { return text(d); });
}

}  // namespace

void addViews(Debugger& debugger) {
    debugger.addView(tableView(debugger, true));
    debugger.addView(tableView(debugger, false));
    debugger.addView(viewOf(debugger, 'R', "Registers", "the registers and the stop",
                            "Registers and the stop", registerText));
    // Kept in a local, unlike the others, because headerOf has to be set before the view is handed
    // over.
    DebuggerViews::View idt = viewOf(debugger, 'I', "IDT", "the interrupt descriptor table",
                                     "IDT  the interrupt descriptor table", idtText);
    // In real mode the vector table's header follows a line that says so: both stay.
    idt.headerOf = [](const std::string& text) {
        // The count is read from the text itself, so it follows the mode that text was made in:
        // two header lines in real mode, otherwise one.
        return text.starts_with("real mode") ? size_t{2} : size_t{1};
    };
    debugger.addView(std::move(idt));
    debugger.addView(viewOf(debugger, 'T', "TSS", "the task state segment TR names",
                            "TSS  the task state segment TR names", tssText));
    // The two that ask first, with print pages's and translate's arguments.
    debugger.addView(viewOf(debugger, 'P', "Pages", "the linear map, or a range of it",
                            "Pages  the linear map", pagesText,
                            "Pages (Enter: all; ADDR LEN; --selector SEL): "));
    debugger.addView(viewOf(debugger, 'A', "Translate", "the page walk of an address",
                            "Translate  the page walk", translateText, "Translate (ADDR): "));
}

}  // namespace zqhost
