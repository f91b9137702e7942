/*
 * Puts a stop's processor state into words for the screen and tells why its LDT may not matter.
 * cpuMode derives the mode from CR0, the code segment's size and the caller's EFLAGS, and modeText
 * and noLdtReason build on it. clampTableLimits must run before clampedLimitsNote, which reports
 * what the clamp recorded.
 */
#include "host/debuggee/stopplace.h"

#include "host/common/hex.h"

namespace zqhost {

CpuMode cpuMode(const StopPlace& place, uint32_t eflags) {
    // Protection is tested first: in real mode, the VM flag and the recorded segment size do not
    // decide the mode.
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

void clampTableLimits(StopPlace& place) {
    auto clamp = [](uint32_t& limit, uint32_t& given) {
        // A limit in range leaves the record alone, so a second call keeps the first one's:
        // 0x1FFFF stays recorded after the limit has become 0xFFFF. A recorded value is past
        // 0xFFFF, so 0 can mean "not cut".
        if (limit <= kTableLimitMax) return;
        given = limit;
        limit = kTableLimitMax;
    };
    clamp(place.gdtr.limit, place.gdtLimitGiven);
    clamp(place.ldtr.limit, place.ldtLimitGiven);
}

std::string clampedLimitsNote(const StopPlace& place) {
    std::string cut;
    auto add = [&cut](const char* table, uint32_t given) {
        if (given == 0) return;
        cut += (cut.empty() ? "" : ", ") + std::string(table) + " " + hexDigits(given, 8);
    };
    add("GDT", place.gdtLimitGiven);
    add("LDT", place.ldtLimitGiven);
    if (cut.empty()) return "";
    return "table limit past 64 KiB (" + cut + "): taken as " + hexDigits(kTableLimitMax, 4);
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
    // The mask drops the privilege bits: an LDTR of 3 is as null as 0.
    if ((place.ldtr.selector & 0xFFFC) == 0)
        return "no LDT is loaded at this stop: LDTR is 0, every local selector is invalid";
    return "";
}

}  // namespace zqhost
