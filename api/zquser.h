// The plug-in's exported interface: the information block the debugger hands to USERAPIINIT,
// in the byte layout of each build, and the entry points of each build. Guest pointers are
// 32-bit values: flat linear addresses in the 32-bit build, far pointers (offset in the low
// word, selector in the high word) in the 16-bit build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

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

// Stop-reason codes: the first byte of the program state. A debugger may store any byte there;
// the named ones are these.
enum class StopReason : uint8_t {
    None = 0,
    CtrlBreak = 1,
    Trace = 2,
    Breakpoint = 3,
    Terminated = 4,
    Loaded = 5,
    Running = 6,
    Swapped = 7,
    Step = 8,
    KeyInterrupt = 10,
    SystemBreakpoint = 11,
    Global = 12,
    Nmi = 13,
    HardwareBreakpoint = 14,
    Exception = 16,
    FpError = 17,
    AllFrozen = 18,
    ThreadTerminated = 19,
    Signal = 20,
    NewProcess = 21,
    WindowsBreakpoint = 22,
    ExceptionFirstTry = 23,
    ExceptionUnexpected = 24,
    ExceptionTerminate = 25,
    SystemError = 27,
};

struct StopReasonName {
    constexpr StopReasonName(StopReason reason, const char* text)
        : code(static_cast<uint8_t>(reason)), name(text) {}
    uint8_t code;
    const char* name;
};

inline constexpr StopReasonName kStopReasons[] = {
    {StopReason::None, "EP_NONE"},
    {StopReason::CtrlBreak, "EP_CTRLBRK"},
    {StopReason::Trace, "EP_TRACE"},
    {StopReason::Breakpoint, "EP_BKPT"},
    {StopReason::Terminated, "EP_TERM"},
    {StopReason::Loaded, "EP_LOADED"},
    {StopReason::Running, "EP_RUNNING"},
    {StopReason::Swapped, "EP_SWAPPED"},
    {StopReason::Step, "EP_STEP"},
    {StopReason::KeyInterrupt, "EP_KEYINTR"},
    {StopReason::SystemBreakpoint, "EP_SYSBKPT"},
    {StopReason::Global, "EP_GLOBAL"},
    {StopReason::Nmi, "EP_NMI"},
    {StopReason::HardwareBreakpoint, "EP_HARDBKP"},
    {StopReason::Exception, "EP_EXCEPTION"},
    {StopReason::FpError, "EP_FPERROR"},
    {StopReason::AllFrozen, "EP_ALLFROZEN"},
    {StopReason::ThreadTerminated, "EP_THREADTERM"},
    {StopReason::Signal, "EP_SIGNAL"},
    {StopReason::NewProcess, "EP_NEWPROCESS"},
    {StopReason::WindowsBreakpoint, "EP_WINBKPT"},
    {StopReason::ExceptionFirstTry, "EP_EXCEPFIRSTTRY"},
    {StopReason::ExceptionUnexpected, "EP_EXCEPUNEXPECTED"},
    {StopReason::ExceptionTerminate, "EP_EXCEPTERMINATE"},
    {StopReason::SystemError, "EP_SYSERROR"},
};
static_assert(std::size(kStopReasons) == 25);

// The name of a stop reason ("EP_TRACE"); "Unknown" for a code that has none.
constexpr const char* stopReasonName(StopReason reason) {
    for (const auto& entry : kStopReasons)
        if (entry.code == static_cast<uint8_t>(reason)) return entry.name;
    return "Unknown";
}

// The stop reason of a name ("EP_BKPT", exactly as written); none for another text.
constexpr std::optional<StopReason> stopReasonNamed(std::string_view name) {
    for (const auto& entry : kStopReasons)
        if (name == entry.name) return StopReason{entry.code};
    return std::nullopt;
}

// Export names in ordinal order (the 16-bit build puts WEP first).
inline constexpr const char* kEntryPointNames[] = {
    "USERAPIINIT",       "USERAPIDONE",       "USERAPIMODULELOAD", "USERAPIMODULEUNLOAD",
    "USERAPIKEYPRESSED", "USERAPIPOLLFORKEY", "USERAPICHILDSTOP",  "USERAPICHILDSTART",
};

}  // namespace zquser
