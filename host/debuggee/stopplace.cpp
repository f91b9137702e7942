#include "host/debuggee/stopplace.h"

namespace zqhost {

CpuMode cpuMode(const StopPlace& place, uint32_t eflags) {
    if (!(place.cr0 & kCr0Protected)) return CpuMode::real;
    if (eflags & kEflagsVm) return CpuMode::virtual8086;
    return place.code32 ? CpuMode::protected32 : CpuMode::protected16;
}

std::string modeText(const StopPlace& place, uint32_t eflags) {
    std::string text;
    switch (cpuMode(place, eflags)) {
        case CpuMode::real:
            return "real mode";
        case CpuMode::virtual8086:
            text = "virtual-8086 mode";
            break;
        case CpuMode::protected16:
            text = "16-bit protected mode";
            break;
        case CpuMode::protected32:
            text = "32-bit protected mode";
            break;
    }
    if (!(place.cr0 & kCr0Paging)) return text + ", no paging";
    return text + ((place.cr4 & kCr4Pae) ? ", paging (PAE)" : ", paging");
}

std::string noLdtReason(const StopPlace& place, uint32_t eflags) {
    switch (cpuMode(place, eflags)) {
        case CpuMode::real:
            return "no LDT is loaded at this stop: the guest is in real mode";
        case CpuMode::virtual8086:
            return "the guest is in virtual-8086 mode at this stop: its segments are not the "
                   "LDT's";
        default:
            break;
    }
    if ((place.ldtr.selector & 0xFFFC) == 0)
        return "no LDT is loaded at this stop: LDTR is 0, every local selector is invalid";
    return "";
}

}  // namespace zqhost
