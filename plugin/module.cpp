// The module's identity as the debugger's loader sees it: the module name, the 16-bit module
// description and the export ordinals, carried in ELF notes (owner "ZQUSER") that `readelf -n`
// shows and `zqhost --info` prints. The 16-bit build's library start and exit routines live
// here too.
#include <cstdint>
#include <cstdio>

#include "base/state.h"
#include "plugin/exports.h"

namespace zquser {
namespace {

constexpr uint32_t kNoteModule = 1;
constexpr uint32_t kNoteDescription = 2;
constexpr uint32_t kNoteExport = 3;

constexpr uint32_t padded(uint32_t n) {
    return (n + 3) & ~3u;
}

template <uint32_t N>
struct Note {
    uint32_t nameSize;
    uint32_t descSize;
    uint32_t type;
    char name[8];
    char desc[padded(N)];
};

}  // namespace
}  // namespace zquser

// A note is read back as packed records: under clang's AddressSanitizer a global gets a red
// zone after it and a wider alignment, which would break the section apart.
#if defined(__clang__)
#define ZQ_NOTE_UNPADDED [[clang::no_sanitize("address")]]
#else
#define ZQ_NOTE_UNPADDED
#endif

// NOLINTBEGIN(bugprone-macro-parentheses): `id` names the variable being declared and `type`
// follows a qualifier; neither is an expression that parentheses could keep whole.
#define ZQ_NOTE(id, type, text)                                 \
    ZQ_NOTE_UNPADDED                                            \
    [[gnu::section(".note.zquser"), gnu::used,                  \
      gnu::aligned(4)]] static const zquser::Note<sizeof(text)> \
        id {                                                    \
        7, sizeof(text), zquser::type, "ZQUSER", text           \
    }
// NOLINTEND(bugprone-macro-parentheses)

#ifdef ZQ_BUILD16
ZQ_NOTE(noteModule, kNoteModule, "ZQUSER16");
ZQ_NOTE(noteDescription, kNoteDescription, "ZQUSER16 User API module for ZQ DPMI");
ZQ_NOTE(noteExport1, kNoteExport, "1 WEP");
ZQ_NOTE(noteExport2, kNoteExport, "2 USERAPIINIT");
ZQ_NOTE(noteExport3, kNoteExport, "3 USERAPIDONE");
ZQ_NOTE(noteExport4, kNoteExport, "4 USERAPIMODULELOAD");
ZQ_NOTE(noteExport5, kNoteExport, "5 USERAPIMODULEUNLOAD");
ZQ_NOTE(noteExport6, kNoteExport, "6 USERAPIKEYPRESSED");
ZQ_NOTE(noteExport7, kNoteExport, "7 USERAPIPOLLFORKEY");
ZQ_NOTE(noteExport8, kNoteExport, "8 USERAPICHILDSTOP");
ZQ_NOTE(noteExport9, kNoteExport, "9 USERAPICHILDSTART");

namespace {

// Library initialisation: called once by the loader with the instance handle, the data
// segment, the heap size and the command line. Nothing to set up.
int LibMain(uint16_t /*instance*/, uint16_t /*dataSegment*/, uint16_t /*heapSize*/,
            uint32_t /*commandLine*/) {
    return 1;
}

// The program's exit routine, called by WEP before the runtime finishes.
int programExit() {
    return 1;
}

[[gnu::constructor]] void libraryStart() {
    LibMain(0, 0, 0, 0);
}

}  // namespace

extern "C" ZQ_EXPORT int16_t WEP(int16_t) {
    programExit();
    // The runtime finishes: open streams are flushed and closed.
    if (zquser::logFile) {
        std::fclose(zquser::logFile);
        zquser::logFile = nullptr;
    }
    std::fflush(nullptr);
    return 1;
}

#else
ZQ_NOTE(noteModule, kNoteModule, "zquser32");
ZQ_NOTE(noteExport1, kNoteExport, "1 USERAPIINIT");
ZQ_NOTE(noteExport2, kNoteExport, "2 USERAPIDONE");
ZQ_NOTE(noteExport3, kNoteExport, "3 USERAPIMODULELOAD");
ZQ_NOTE(noteExport4, kNoteExport, "4 USERAPIMODULEUNLOAD");
ZQ_NOTE(noteExport5, kNoteExport, "5 USERAPIKEYPRESSED");
ZQ_NOTE(noteExport6, kNoteExport, "6 USERAPIPOLLFORKEY");
ZQ_NOTE(noteExport7, kNoteExport, "7 USERAPICHILDSTOP");
ZQ_NOTE(noteExport8, kNoteExport, "8 USERAPICHILDSTART");
#endif
