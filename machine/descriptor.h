// A segment descriptor is its raw 8 bytes; every field is decoded from them here and nowhere
// else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zqm {

struct Descriptor {
    std::array<uint8_t, 8> raw{};

    static Descriptor make(uint32_t base, uint32_t rawLimit, uint8_t access, bool granular = false,
                           bool big = false, bool available = false);

    uint32_t dword1() const;
    uint32_t dword2() const;

    uint32_t base() const;
    uint32_t rawLimit() const;  // the 20-bit limit field
    // The limit in bytes: the raw field, or (raw << 12) | 0xFFF when granular.
    uint32_t byteLimit() const;
    uint8_t access() const { return raw[5]; }
    uint8_t flagsNibble() const { return raw[6] >> 4; }  // G, D/B, L, AVL
    bool granular() const { return raw[6] & 0x80; }
    bool big() const { return raw[6] & 0x40; }
    bool available() const { return raw[6] & 0x10; }

    bool present() const { return access() & 0x80; }
    unsigned dpl() const { return (access() >> 5) & 3; }
    bool isCodeOrData() const { return access() & 0x10; }  // the S bit
    unsigned type() const { return access() & 0x0F; }
    bool isCode() const { return isCodeOrData() && (type() & 8); }
    bool isData() const { return isCodeOrData() && !(type() & 8); }
    bool expandDown() const { return isData() && (type() & 4); }
    bool conforming() const { return isCode() && (type() & 4); }
    // Readable through a data-segment register: every data type, readable code.
    bool readable() const { return isData() || (isCode() && (type() & 2)); }
    bool isEmpty() const;

    void setBase(uint32_t base);
    void setRawLimit(uint32_t rawLimit);
    void setAccess(uint8_t access) { raw[5] = access; }
    void setFlagsNibble(uint8_t nibble) {
        raw[6] = static_cast<uint8_t>((raw[6] & 0x0F) | (nibble << 4));
    }

    bool operator==(const Descriptor&) const = default;
};

// Selector fields.
inline constexpr unsigned selectorIndex(uint16_t selector) {
    return selector >> 3;
}
inline constexpr bool selectorIsLocal(uint16_t selector) {
    return selector & 4;
}
inline constexpr unsigned selectorRpl(uint16_t selector) {
    return selector & 3;
}
inline constexpr uint16_t localSelector(unsigned index, unsigned rpl = 3) {
    return static_cast<uint16_t>((index << 3) | 4 | rpl);
}

// Both tables have room for every index a selector can name (the global one so that a live
// debuggee's can be copied into it whole). Entry 0 of each is never handed out; in the global
// table it is the null descriptor.
inline constexpr unsigned kLdtEntries = 8192;
inline constexpr unsigned kGdtEntries = 8192;

// A descriptor table. An entry is in use from the moment something is written into it until
// it is cleared: in use means allocated to the client, which is what the DPMI host answers for.
// An entry in use may hold eight zero bytes.
class DescriptorTable {
  public:
    explicit DescriptorTable(unsigned entries) : entries_(entries), used_(entries, false) {}

    unsigned size() const { return static_cast<unsigned>(entries_.size()); }
    const Descriptor& entry(unsigned index) const { return entries_.at(index); }
    void set(unsigned index, const Descriptor& d) {
        entries_.at(index) = d;
        used_.at(index) = true;
    }
    // In place, for the processor's accessed bit and the DPMI host's changes.
    Descriptor& modify(unsigned index) { return entries_.at(index); }
    void clearEntry(unsigned index) {
        entries_.at(index) = Descriptor{};
        used_.at(index) = false;
    }
    bool inUse(unsigned index) const { return used_.at(index); }
    // Entries the platform itself needs are taken from the top of the table downward, so
    // that the low entries stay free for the client and its DPMI allocations.
    // Returns nullopt when no free entry is left.
    std::optional<unsigned> takeFromTop(const Descriptor& d);
    void clear();

  private:
    std::vector<Descriptor> entries_;
    std::vector<bool> used_;
};

}  // namespace zqm
