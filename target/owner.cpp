#include "target/owner.h"

#include <cstdio>
#include <cstring>

#include "base/build.h"
#include "base/imports.h"
#include "base/platform.h"
#include "base/programstate.h"
#include "base/stack.h"
#include "target/descriptor.h"

namespace zquser {

uint16_t ownerModuleHandle = 0;
ZQ_PROGRAM_STATE(ownerModuleHandle);
uint32_t ownerService = 0;
ZQ_PROGRAM_STATE(ownerService);

namespace {

constexpr const char* kUnknown = "<Unknown>";
constexpr const char kExtenderModule[] = "DXH.EXE";
constexpr uint16_t kOwnerEntry = 43;
constexpr int16_t kFileNameSize = 60;

// "#", up to three digits, ":" and up to 59 characters of file name fit with room to spare.
char resultText[81];
ZQ_PROGRAM_STATE(resultText);

// The locals the extender reaches through far pointers, on the stack.
namespace frame {
constexpr uint16_t kName = 0;
constexpr uint16_t kModule = kName + sizeof kExtenderModule;  // 16-bit handle
constexpr uint16_t kSegment = kModule + 2;                    // 8-bit number
constexpr uint16_t kFileName = kSegment + 2;
constexpr uint16_t kSize = kFileName + kFileNameSize;
}  // namespace frame

const char* ownerText32(uint16_t) {
    std::snprintf(resultText, sizeof resultText, "%s", kUnknown);
    return resultText;
}

const char* ownerText16(uint16_t selector) {
    std::snprintf(resultText, sizeof resultText, "%s", kUnknown);
    if (!isSelectorReadable(selector)) return resultText;
    // Both selectors of an even/odd pair of entries ask the same question.
    auto asked = static_cast<uint16_t>(selector & 0xFFF7);
    StackFrame locals(frame::kSize);
    if (!locals.valid()) return resultText;

    if (ownerModuleHandle == 0) {
        locals.write(frame::kName, kExtenderModule, sizeof kExtenderModule);
        ownerModuleHandle = kernel::GetModuleHandle(locals.far(frame::kName));
        if (ownerModuleHandle == 0) return resultText;
    }
    if (ownerService == 0) {
        // The entry by number: a name pointer whose selector word is 0.
        ownerService = kernel::GetProcAddress(ownerModuleHandle, platform::makeFar(0, kOwnerEntry));
        if (ownerService == 0) return resultText;
    }
    uint32_t args[] = {asked, locals.far(frame::kModule), locals.far(frame::kSegment)};
    uint32_t answer = 0;
    if (!platform::callGuest(ownerService, args, answer)) return resultText;
    if ((answer & 0xFFFF) != 0) return resultText;

    uint16_t module = 0;
    uint8_t segment = 0;
    locals.read(frame::kModule, &module, sizeof module);
    locals.read(frame::kSegment, &segment, sizeof segment);
    // The kernel's answer is not looked at, so the buffer starts as an empty text and its
    // last byte stays a terminator, whatever the kernel wrote or left.
    char fileName[kFileNameSize] = {};
    locals.write(frame::kFileName, fileName, sizeof fileName);
    kernel::GetModuleFileName(module, locals.far(frame::kFileName), kFileNameSize);
    locals.read(frame::kFileName, fileName, sizeof fileName);
    fileName[kFileNameSize - 1] = '\0';
    std::snprintf(resultText, sizeof resultText, "#%d:%s", int{segment}, fileName);
    return resultText;
}

}  // namespace

const char* ownerText(uint16_t selector) {
    if constexpr (kBuild16) {
        return ownerText16(selector);
    } else {
        return ownerText32(selector);
    }
}

}  // namespace zquser
