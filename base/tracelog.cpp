/*
 * Formats trace text into the shared log file, and writes nothing while none is open. Lines stay
 * in the stdio buffer until logFlush, so a caller that needs them out at once must call it. The
 * block dump reads its fields through infoBlock, in the layout the build selects.
 */
#include "base/tracelog.h"

#include <cstdarg>
#include <cstdio>

#include "base/guest.h"

namespace zquser {

// Arguments are evaluated before the check, so the dumps read the block even with no log open.
void logPrintf(const char* format, ...) {
    if (!logFile) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile, format, args);
    va_end(args);
}

void logFlush() {
    if (logFile) std::fflush(logFile);
}

// Ten characters are exactly four digits, a colon, four digits and the terminator: 0x001F0010
// becomes 001F:0010.
void formatFar(char (&out)[10], uint32_t far) {
    std::snprintf(out, sizeof out, "%04X:%04X", static_cast<unsigned>(far >> 16),
                  static_cast<unsigned>(far & 0xFFFF));
}

namespace {

// Type and offset both come from the struct member, so a layout change carries through to the
// dumps.
#define FIELD(Block, name) guestRead<decltype(Block::name)>(infoBlock, offsetof(Block, name))

void dumpBlock16() {
    using B = ZQUserInfoBlock16;
    // One buffer serves every pointer, so each must be printed before the next is formatted.
    char far[10];
    logPrintf("\n  ZQUserInfoBlock contents:\n");
    logPrintf("    InfoBlockSize:            %04Xh\n", unsigned{FIELD(B, InfoBlockSize)});
    logPrintf("    APIVersion:               %04Xh\n", unsigned{FIELD(B, APIVersion)});
    formatFar(far, FIELD(B, EvalFunc));
    logPrintf("    EvalFunc:                 %s\n", far);
    formatFar(far, FIELD(B, pCPU));
    logPrintf("    pCPU:                     %s\n", far);
    formatFar(far, FIELD(B, p8087));
    logPrintf("    p8087:                    %s\n", far);
    formatFar(far, FIELD(B, pProgState));
    logPrintf("    pProgState:               %s\n", far);
    formatFar(far, FIELD(B, pScreenSel));
    logPrintf("    pScreenSel:               %s\n", far);
}

void dumpBlock32() {
    using B = ZQUserInfoBlock32;
    logPrintf("\n  ZQUserInfoBlock contents:  \n");
    logPrintf("    InfoBlockSize:             %04Xh\n", unsigned{FIELD(B, InfoBlockSize)});
    logPrintf("    APIVersion:                %04Xh\n", unsigned{FIELD(B, APIVersion)});
    logPrintf("    EvalFunc:                 :%08X\n", FIELD(B, EvalFunc));
    logPrintf("    pCPU:                     :%08X\n", FIELD(B, pCPU));
    logPrintf("    p8087:                    :%08X\n", FIELD(B, p8087));
    logPrintf("    pProgState:               :%08X\n", FIELD(B, pProgState));
    logPrintf("    pCurrentThreadID:         :%08Xh\n", FIELD(B, pCurrentThreadID));
    logPrintf("    pUserProcessID:           :%08Xh\n", FIELD(B, pUserProcessID));
    logPrintf("    pScreenSel:               :%08Xh\n", FIELD(B, pScreenSel));
}

#undef FIELD

}  // namespace

void logInfoBlock() {
    // This is not a template, so both branches must compile in either build.
    if constexpr (kBuild16) {
        dumpBlock16();
    } else {
        dumpBlock32();
    }
}

}  // namespace zquser
