// A segment descriptor is its raw 8 bytes; every field is decoded from them here and nowhere
// else. The bytes, as the processor reads them (byte 0 first):
//
//     byte 7       byte 6                byte 5                   bytes 4 3 2      bytes 1 0
//   +----------+---+---+---+---+-------+---+-----+---+---------+----------------+------------+
//   | base     | G |D/B| L |AVL| limit | P | DPL | S |  type   | base 23:0      | limit 15:0 |
//   | 31:24    |   |   |   |   | 19:16 |   |     |   |         |                |            |
//   +----------+---+---+---+---+-------+---+-----+---+---------+----------------+------------+
//    7       0   7   6   5   4  3   0    7  6 5   4   3     0
//
//   byte 5, the access byte: P present; DPL the privilege level 0-3; S 1 for a code or data
//   segment, 0 for a system descriptor; type, read by S (kinds below).
//   byte 6, the flags: G the limit counts 4 KiB pages; D/B 32-bit code (D) or stack and
//   expand-down upper bound (B); L 64-bit code, never set by a 386; AVL free for software.
//
// For a code or data segment the type is four bits, A (accessed) lowest:
//
//       3       2                      1                 0
//   +-------+----------------------+-----------------+----------+
//   | 0     | E expand-down        | W writable      | A        |   data
//   | 1     | C conforming         | R readable      | A        |   code
//   +-------+----------------------+-----------------+----------+
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zqm {

// The access byte's fields (byte 5).
namespace access {
inline constexpr uint8_t kPresent = 0x80;
inline constexpr unsigned kDplShift = 5;
inline constexpr uint8_t kCodeOrData = 0x10;  // S
inline constexpr uint8_t kTypeMask = 0x0F;
}  // namespace access

// The type bits of a code or data segment (S = 1).
namespace segment {
inline constexpr unsigned kAccessed = 0x1;
inline constexpr unsigned kWritable = 0x2;    // data
inline constexpr unsigned kReadable = 0x2;    // code
inline constexpr unsigned kExpandDown = 0x4;  // data
inline constexpr unsigned kConforming = 0x4;  // code
inline constexpr unsigned kCode = 0x8;
}  // namespace segment

// The types of a system descriptor (S = 0); 0h, 8h, Ah and Dh are reserved.
enum class SystemType : unsigned {
    available286Tss = 0x1,
    ldt = 0x2,
    busy286Tss = 0x3,
    callGate286 = 0x4,
    taskGate = 0x5,
    interruptGate286 = 0x6,
    trapGate286 = 0x7,
    available386Tss = 0x9,
    busy386Tss = 0xB,
    callGate386 = 0xC,
    interruptGate386 = 0xE,
    trapGate386 = 0xF,
};

// The flags of byte 6, in the high nibble (the low one is limit 19:16).
namespace flags {
inline constexpr uint8_t kGranular = 0x80;
inline constexpr uint8_t kBig = 0x40;
inline constexpr uint8_t kLong = 0x20;
inline constexpr uint8_t kAvailable = 0x10;
}  // namespace flags

// An access byte from its fields; `type` is a code or data type when `codeOrData`, a
// SystemType's value otherwise.
inline constexpr uint8_t accessByte(bool present, unsigned dpl, bool codeOrData, unsigned type) {
    return static_cast<uint8_t>(
        (present ? access::kPresent : 0) | ((dpl & 3) << access::kDplShift) |
        (codeOrData ? access::kCodeOrData : 0) | (type & access::kTypeMask));
}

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
    bool granular() const { return raw[6] & flags::kGranular; }
    bool big() const { return raw[6] & flags::kBig; }
    bool longCode() const { return raw[6] & flags::kLong; }
    bool available() const { return raw[6] & flags::kAvailable; }

    bool present() const { return access() & access::kPresent; }
    unsigned dpl() const { return (access() >> access::kDplShift) & 3; }
    bool isCodeOrData() const { return access() & access::kCodeOrData; }  // the S bit
    unsigned type() const { return access() & access::kTypeMask; }
    bool isCode() const { return isCodeOrData() && (type() & segment::kCode); }
    bool isData() const { return isCodeOrData() && !(type() & segment::kCode); }
    bool isSystem(SystemType t) const {
        return !isCodeOrData() && type() == static_cast<unsigned>(t);
    }
    bool expandDown() const { return isData() && (type() & segment::kExpandDown); }
    bool conforming() const { return isCode() && (type() & segment::kConforming); }
    bool writable() const { return isData() && (type() & segment::kWritable); }
    // Readable through a data-segment register: every data type, readable code.
    bool readable() const { return isData() || (isCode() && (type() & segment::kReadable)); }
    bool isEmpty() const;

    // The access rights LAR answers: the access byte in bits 15:8, and with a 32-bit operand
    // byte 6 (the flags and limit 19:16) in bits 23:16.
    uint16_t accessRights16() const { return static_cast<uint16_t>(dword2() & 0xFF00); }
    uint32_t accessRights32() const { return dword2() & 0x00FFFF00; }

    void setBase(uint32_t base);
    void setRawLimit(uint32_t rawLimit);
    void setAccess(uint8_t access) { raw[5] = access; }
    // The processor's mark on a segment register load.
    void setAccessed() { raw[5] |= segment::kAccessed; }
    void setFlagsNibble(uint8_t nibble) {
        raw[6] = static_cast<uint8_t>((raw[6] & 0x0F) | (nibble << 4));
    }
    void setFlags(bool granular, bool big, bool available) {
        setFlagsNibble(
            static_cast<uint8_t>(((granular ? flags::kGranular : 0) | (big ? flags::kBig : 0) |
                                  (available ? flags::kAvailable : 0)) >>
                                 4));
    }
    void setGranular(bool granular) {
        raw[6] =
            static_cast<uint8_t>((raw[6] & ~flags::kGranular) | (granular ? flags::kGranular : 0));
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
    explicit DescriptorTable(unsigned entries)
        : entries_(entries), used_(entries, false), platform_(entries, false) {}

    unsigned size() const { return static_cast<unsigned>(entries_.size()); }
    const Descriptor& entry(unsigned index) const { return entries_.at(index); }
    // `platform`: see takeFromTop.
    void set(unsigned index, const Descriptor& d, bool platform = false) {
        entries_.at(index) = d;
        used_.at(index) = true;
        platform_.at(index) = platform;
    }
    // In place, for the processor's accessed bit and the DPMI host's changes.
    Descriptor& modify(unsigned index) { return entries_.at(index); }
    void clearEntry(unsigned index) {
        entries_.at(index) = Descriptor{};
        used_.at(index) = false;
        platform_.at(index) = false;
    }
    bool inUse(unsigned index) const { return used_.at(index); }
    // Entries the platform itself needs are taken from the top of the table downward, so
    // that the low entries stay free for the client and its DPMI allocations.
    // Returns nullopt when no free entry is left. A `platform` entry's segment lies in the
    // platform's own address space (memory.h's View), not in the debuggee's.
    std::optional<unsigned> takeFromTop(const Descriptor& d, bool platform = false);
    bool platform(unsigned index) const { return platform_.at(index); }
    void clear();

  private:
    std::vector<Descriptor> entries_;
    std::vector<bool> used_;
    std::vector<bool> platform_;
};

// An entry for the platform's own use where a debuggee's tables leave room: the highest free
// entry of the local table, else of the global one (a debuggee's global table is short, and
// the machine's has room for every index). Its selector, with privilege level 3; nullopt when
// both are full. `platform`: see takeFromTop.
std::optional<uint16_t> takeOwnEntry(DescriptorTable& ldt, DescriptorTable& gdt,
                                     const Descriptor& d, bool platform);

}  // namespace zqm
