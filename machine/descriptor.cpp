/*
 * Packs base, limit, access and flags into a descriptor's eight bytes and reads them back, and
 * manages which table entries are taken. The setters each touch only their own bits, so they can
 * run in any order on a live descriptor. Whether an entry is free depends on its used mark, not on
 * its bytes being zero.
 */
#include "machine/descriptor.h"

#include <algorithm>

namespace zqm {

Descriptor Descriptor::make(uint32_t base, uint32_t rawLimit, uint8_t access, bool granular,
                            bool big, bool available) {
    Descriptor d;
    d.setBase(base);
    d.setRawLimit(rawLimit);
    d.setAccess(access);
    d.setFlags(granular, big, available);
    return d;
}

uint32_t Descriptor::dword1() const {
    return raw[0] | (uint32_t{raw[1]} << 8) | (uint32_t{raw[2]} << 16) | (uint32_t{raw[3]} << 24);
}

uint32_t Descriptor::dword2() const {
    return raw[4] | (uint32_t{raw[5]} << 8) | (uint32_t{raw[6]} << 16) | (uint32_t{raw[7]} << 24);
}

uint32_t Descriptor::base() const {
    return raw[2] | (uint32_t{raw[3]} << 8) | (uint32_t{raw[4]} << 16) | (uint32_t{raw[7]} << 24);
}

uint32_t Descriptor::rawLimit() const {
    return raw[0] | (uint32_t{raw[1]} << 8) | (uint32_t{raw[6] & 0x0Fu} << 16);
}

uint32_t Descriptor::byteLimit() const {
    // The 20-bit field shifted by 12 still fits 32 bits: raw 0 gives 0xFFF, raw 0xFFFFF gives
    // 0xFFFFFFFF.
    return granular() ? (rawLimit() << 12) | 0xFFF : rawLimit();
}

bool Descriptor::isEmpty() const {
    for (uint8_t b : raw) {
        if (b) return false;
    }
    return true;
}

void Descriptor::setBase(uint32_t base) {
    raw[2] = static_cast<uint8_t>(base);
    raw[3] = static_cast<uint8_t>(base >> 8);
    raw[4] = static_cast<uint8_t>(base >> 16);
    raw[7] = static_cast<uint8_t>(base >> 24);
}

void Descriptor::setRawLimit(uint32_t rawLimit) {
    raw[0] = rawLimit & 0xFF;
    raw[1] = (rawLimit >> 8) & 0xFF;
    // Byte 6 also holds the flags, so its high nibble is kept. Limit 0x12345 stores 45, 23 and a
    // low nibble of 1; bits above 19 are dropped.
    raw[6] = static_cast<uint8_t>((raw[6] & 0xF0) | ((rawLimit >> 16) & 0x0F));
}

std::optional<unsigned> DescriptorTable::takeFromTop(const Descriptor& d, bool platform) {
    // Stops before entry 0, which is never handed out.
    for (unsigned index = size() - 1; index > 0; --index) {
        if (!used_[index]) {
            set(index, d, platform);
            return index;
        }
    }
    return std::nullopt;
}

std::optional<uint16_t> takeOwnEntry(DescriptorTable& ldt, DescriptorTable& gdt,
                                     const Descriptor& d, bool platform) {
    if (auto index = ldt.takeFromTop(d, platform)) return localSelector(*index);
    // Bit 2 stays clear to name the global table: index 8191 gives 0xFFFB, where the local form
    // gives 0xFFFF.
    if (auto index = gdt.takeFromTop(d, platform)) return static_cast<uint16_t>((*index << 3) | 3);
    return std::nullopt;
}

void DescriptorTable::clear() {
    std::fill(entries_.begin(), entries_.end(), Descriptor{});
    std::fill(used_.begin(), used_.end(), false);
    std::fill(platform_.begin(), platform_.end(), false);
}

}  // namespace zqm
