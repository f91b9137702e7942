/*
 * Lays out the information block and the state it points to in the machine's memory, at fixed
 * offsets from kDataBase. write fills it all; writeRegisters and setStopReason later overwrite
 * their parts in place, so the block's pointers still hold. No copy is kept here: stopReason reads
 * the byte back from that memory.
 */
#include "host/debugger/infoblock.h"

#include "api/zquser.h"

namespace zqhost {
namespace {

constexpr uint32_t kDataBase = DebuggerWorld::kDataBase;

// The width written is that of T, so the calls that name T fix the size of the field whatever the
// type of the value passed.
template <typename T>
void put(uint32_t linear, T value) {
    zqm::machine().memory().write(linear, &value, sizeof value);
}

}  // namespace

template <typename Block>
void DebuggerData::writeBlock(Block& info, const Target& target, uint32_t evalFunc) {
    info.InfoBlockSize = sizeof info;
    info.APIVersion = target.apiVersion;
    info.EvalFunc = evalFunc;
    // The plug-in follows these, so they are guest pointers in the form of its build, not the
    // linear addresses used for writing here.
    info.pCPU = world_.guestPointer(layout::kCpu);
    info.p8087 = world_.guestPointer(layout::kFpu);
    info.pProgState = world_.guestPointer(layout::kProgState);
    info.pScreenSel = world_.guestPointer(layout::kScreenSel);
    zqm::machine().memory().write(kDataBase + layout::kInfoBlock, &info, sizeof info);
}

void DebuggerData::write(const Target& target, uint32_t evalFunc) {
    if (world_.build16()) {
        zquser::ZQUserInfoBlock16 info{};
        writeBlock(info, target, evalFunc);
    } else {
        zquser::ZQUserInfoBlock32 info{};
        // Set before writeBlock, which copies the finished block into memory; a field set after it
        // would not arrive.
        info.pCurrentThreadID = world_.guestPointer(layout::kThreadId);
        info.pUserProcessID = world_.guestPointer(layout::kProcessId);
        writeBlock(info, target, evalFunc);
    }
    setStopReason(zquser::StopReason{target.stopReason});
    put<uint32_t>(kDataBase + layout::kThreadId, target.threadId);
    put<uint32_t>(kDataBase + layout::kProcessId, target.processHandle);
    put<uint16_t>(kDataBase + layout::kScreenSel, target.screenSelector);
    writeRegisters(target.registers);
}

void DebuggerData::writeRegisters(const Registers& r) {
    uint32_t cpu = kDataBase + layout::kCpu;
    put(cpu + layout::kCpuEax, r.eax);
    put(cpu + layout::kCpuEbx, r.ebx);
    put(cpu + layout::kCpuEcx, r.ecx);
    put(cpu + layout::kCpuEdx, r.edx);
    put(cpu + layout::kCpuEsi, r.esi);
    put(cpu + layout::kCpuEdi, r.edi);
    put(cpu + layout::kCpuEbp, r.ebp);
    put(cpu + layout::kCpuEsp, r.esp);
    put(cpu + layout::kCpuEflags, r.eflags);
    put(cpu + layout::kCpuEip, r.eip);
    put(cpu + layout::kCpuCs, r.cs);
    put(cpu + layout::kCpuDs, r.ds);
    put(cpu + layout::kCpuEs, r.es);
    put(cpu + layout::kCpuFs, r.fs);
    put(cpu + layout::kCpuGs, r.gs);
    put(cpu + layout::kCpuSs, r.ss);
}

void DebuggerData::setStopReason(zquser::StopReason reason) {
    put<uint8_t>(kDataBase + layout::kProgState, static_cast<uint8_t>(reason));
}

zquser::StopReason DebuggerData::stopReason() const {
    uint8_t reason = 0;
    zqm::machine().memory().read(kDataBase + layout::kProgState, &reason, 1);
    return zquser::StopReason{reason};
}

uint32_t DebuggerData::writeModuleName(const std::optional<std::string>& name) {
    if (!name) return 0;
    // Cut so that the closing zero still fits, which the size + 1 below writes too. Each name goes
    // to the same place, so a pointer returned earlier then shows the new name. No name gives 0,
    // while an empty one gives a pointer to an empty string.
    std::string text = name->substr(0, layout::kModuleNameSize - 1);
    zqm::machine().memory().write(kDataBase + layout::kModuleName, text.c_str(),
                                  static_cast<uint32_t>(text.size() + 1));
    return world_.guestPointer(layout::kModuleName);
}

}  // namespace zqhost
