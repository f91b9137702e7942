// Carries the module note of a 32-bit plug-in but only seven of its eight entry points.
#include <cstdint>

namespace {
struct Note {
    uint32_t nameSize = 7, descSize = 9, type = 1;
    char name[8] = "ZQUSER";
    char desc[12] = "zquser32";
};
[[gnu::section(".note.zquser"), gnu::used, gnu::aligned(4)]] const Note note{};
}  // namespace

extern "C" {
int32_t USERAPIINIT(uint32_t) {
    return 0;
}
void USERAPIMODULELOAD(uint32_t, uint32_t) {}
void USERAPIMODULEUNLOAD(uint32_t, uint32_t) {}
uint32_t USERAPIKEYPRESSED(uint32_t key) {
    return key;
}
uint32_t USERAPIPOLLFORKEY(int32_t) {
    return 0xFFFF;
}
void USERAPICHILDSTOP() {}
void USERAPICHILDSTART() {}
}
