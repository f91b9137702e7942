#include "target/descriptor.h"

#include "base/programstate.h"
#include "rules/byterun.h"
#include "rules/descriptor.h"
#include "target/alias.h"
#include "target/pluginplatform.h"

namespace zquser {

uint32_t targetProcess = 0;
ZQ_PROGRAM_STATE(targetProcess);

namespace {

constexpr PluginPlatform kPlatform;

}  // namespace

bool isSelectorReadable(uint16_t selector) {
    return rules::isSelectorReadable(kPlatform, selector);
}

uint8_t accessByte(uint16_t selector) {
    return rules::accessByte(kPlatform, selector);
}

uint8_t extendedAccessByte(uint16_t selector) {
    return rules::extendedAccessByte(kPlatform, selector);
}

std::optional<uint32_t> givenSegmentBase(uint16_t selector) {
    return rules::givenSegmentBase(kPlatform, selector);
}

uint32_t segmentBase(uint16_t selector) {
    return rules::segmentBase(kPlatform, selector);
}

uint32_t segmentLimit(uint16_t selector) {
    return rules::segmentLimit(kPlatform, selector);
}

bool probeByte(uint32_t address) {
    return rules::probeByte(kPlatform, address);
}

bool isReadable(const AliasDescriptor& alias, uint16_t selector, uint32_t offset) {
    return rules::isReadable(alias, selector, offset);
}

std::optional<uint8_t> readByte(const AliasDescriptor& alias, uint16_t selector, uint32_t offset) {
    return rules::readByte(alias, selector, offset);
}

std::optional<uint32_t> readableLimit(uint16_t selector) {
    return rules::readableLimit(kPlatform, selector);
}

ByteRun readBytes(const AliasDescriptor& alias, uint16_t selector, uint32_t offset, uint8_t* out,
                  uint32_t size) {
    return rules::readBytes(alias, selector, offset, out, size);
}

uint32_t unwrittenBytes(const AliasDescriptor& alias, uint16_t selector, uint32_t offset,
                        uint32_t size) {
    return rules::unwrittenBytes(alias, selector, offset, size);
}

size_t lendBytes(const AliasDescriptor& alias, uint16_t selector, uint32_t offset, uint32_t size,
                 std::span<std::span<const uint8_t>> pieces) {
    return rules::lendBytes(alias, selector, offset, size, pieces);
}

}  // namespace zquser
