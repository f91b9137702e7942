// The plug-in's exported interface: the information block the debugger hands to USERAPIINIT,
// in the byte layout of each build, and the entry points of each build. Guest pointers are
// 32-bit values: flat linear addresses in the 32-bit build, far pointers (offset in the low
// word, selector in the high word) in the 16-bit build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "api/keys.h"

namespace zquser {

#pragma pack(push, 1)

struct ZQUserInfoBlock32 {
    uint16_t InfoBlockSize;
    uint16_t APIVersion;
    uint32_t EvalFunc;  // code address of the debugger's evaluator
    uint32_t pCPU;
    uint32_t p8087;
    uint32_t pProgState;  // first byte: the stop-reason code
    uint32_t pCurrentThreadID;
    uint32_t pUserProcessID;
    uint32_t pScreenSel;
};

struct ZQUserInfoBlock16 {
    uint16_t InfoBlockSize;
    uint16_t APIVersion;
    uint32_t EvalFunc;  // far code pointer
    uint32_t pCPU;      // register block: EIP (32 bits) at offset 36, CS (16 bits) at offset 40
    uint32_t p8087;
    uint32_t pProgState;
    uint32_t pScreenSel;
};

#pragma pack(pop)

static_assert(sizeof(ZQUserInfoBlock32) == 32);
static_assert(offsetof(ZQUserInfoBlock32, InfoBlockSize) == 0);
static_assert(offsetof(ZQUserInfoBlock32, APIVersion) == 2);
static_assert(offsetof(ZQUserInfoBlock32, EvalFunc) == 4);
static_assert(offsetof(ZQUserInfoBlock32, pCPU) == 8);
static_assert(offsetof(ZQUserInfoBlock32, p8087) == 12);
static_assert(offsetof(ZQUserInfoBlock32, pProgState) == 16);
static_assert(offsetof(ZQUserInfoBlock32, pCurrentThreadID) == 20);
static_assert(offsetof(ZQUserInfoBlock32, pUserProcessID) == 24);
static_assert(offsetof(ZQUserInfoBlock32, pScreenSel) == 28);

static_assert(sizeof(ZQUserInfoBlock16) == 24);
static_assert(offsetof(ZQUserInfoBlock16, InfoBlockSize) == 0);
static_assert(offsetof(ZQUserInfoBlock16, APIVersion) == 2);
static_assert(offsetof(ZQUserInfoBlock16, EvalFunc) == 4);
static_assert(offsetof(ZQUserInfoBlock16, pCPU) == 8);
static_assert(offsetof(ZQUserInfoBlock16, p8087) == 12);
static_assert(offsetof(ZQUserInfoBlock16, pProgState) == 16);
static_assert(offsetof(ZQUserInfoBlock16, pScreenSel) == 20);

// Register block of the 16-bit debugger: the two fields the plug-in reads.
inline constexpr uint32_t kCpuEipOffset = 36;
inline constexpr uint32_t kCpuCsOffset = 40;

inline constexpr uint16_t kHotKey = key::CtrlEnter;

// Entry point shapes, for a debugger that loads either build.
namespace api32 {
using Init = int32_t (*)(uint32_t infoBlock);
using Done = void (*)();
using ModuleLoad = void (*)(uint32_t name, uint32_t value);
using ModuleUnload = void (*)(uint32_t name, uint32_t value);
using KeyPressed = uint32_t (*)(uint32_t key);   // low 16 bits defined
using PollForKey = uint32_t (*)(int32_t value);  // low 16 bits defined
using ChildStop = void (*)();
using ChildStart = void (*)();
}  // namespace api32

namespace api16 {
using Init = int16_t (*)(uint32_t infoBlock);
using Done = void (*)();
using ModuleLoad = void (*)(uint32_t name, uint32_t value);
using ModuleUnload = void (*)(uint32_t name, uint32_t value);
using KeyPressed = uint16_t (*)(uint16_t key);
using PollForKey = uint16_t (*)(int16_t value);
using ChildStop = void (*)();
using ChildStart = void (*)();
using Wep = int16_t (*)(int16_t);
}  // namespace api16

// Stop-reason codes: the first byte of the program state.
struct StopReasonName {
    uint8_t code;
    const char* name;
};

inline constexpr StopReasonName kStopReasons[] = {
    {0, "EP_NONE"},
    {1, "EP_CTRLBRK"},
    {2, "EP_TRACE"},
    {3, "EP_BKPT"},
    {4, "EP_TERM"},
    {5, "EP_LOADED"},
    {6, "EP_RUNNING"},
    {7, "EP_SWAPPED"},
    {8, "EP_STEP"},
    {10, "EP_KEYINTR"},
    {11, "EP_SYSBKPT"},
    {12, "EP_GLOBAL"},
    {13, "EP_NMI"},
    {14, "EP_HARDBKP"},
    {16, "EP_EXCEPTION"},
    {17, "EP_FPERROR"},
    {18, "EP_ALLFROZEN"},
    {19, "EP_THREADTERM"},
    {20, "EP_SIGNAL"},
    {21, "EP_NEWPROCESS"},
    {22, "EP_WINBKPT"},
    {23, "EP_EXCEPFIRSTTRY"},
    {24, "EP_EXCEPUNEXPECTED"},
    {25, "EP_EXCEPTERMINATE"},
    {27, "EP_SYSERROR"},
};
static_assert(std::size(kStopReasons) == 25);

// Export names in ordinal order (the 16-bit build puts WEP first).
inline constexpr const char* kEntryPointNames[] = {
    "USERAPIINIT",       "USERAPIDONE",       "USERAPIMODULELOAD", "USERAPIMODULEUNLOAD",
    "USERAPIKEYPRESSED", "USERAPIPOLLFORKEY", "USERAPICHILDSTOP",  "USERAPICHILDSTART",
};

}  // namespace zquser
