// The script parser, and the feed that turns its commands into input events: any text is a
// script or an InputError, and a parsed script's events all come out, in both of the feed's
// states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/common/errors.h"
#include "host/script/feed.h"
#include "host/script/script.h"
#include "machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<zqhost::ScriptCommand> commands;
    try {
        commands = zqhost::parseScript(text, "fuzz.zq");
    } catch (const zqhost::InputError&) {
        return 0;
    }
    zqm::machine().reset();
    zqhost::ScriptFeed feed(std::move(commands));
    bool holding = false;
    while (auto event = feed.next(holding, [](const zqhost::ScriptCommand&) {})) {
        // Every event holds something to deliver.
        if (event->keys.empty() && event->mouse.empty()) std::abort();
        holding = !holding;
    }
    // The end of the events is the end of the script.
    if (!feed.atEnd()) std::abort();
    return 0;
}
