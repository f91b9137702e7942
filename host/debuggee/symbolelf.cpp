/*
 * Reads a linked ELF program's symbols through libelf and works out how far each one reaches.
 * ElfReader first records the sections' places, since a symbol's kind and the end of its reach
 * depend on its section; then it reads the table, and last it sets the reaches, which need all the
 * addresses sorted. Addresses are moved by the bias on the way in, plain values are not. A file it
 * cannot use ends in an InputError that begins with the path.
 */
#include "host/debuggee/symbolelf.h"

#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "host/common/errors.h"
#include "host/common/hex.h"
#include "host/common/peertext.h"

namespace zqhost {
namespace {

struct Section {
    uint64_t address = 0, size = 0;
    bool allocated = false;  // in the program's memory when it runs
    bool code = false;
};

// Lets ElfHandle call elf_end when fail() throws out of read().
struct ElfCloser {
    void operator()(Elf* elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfCloser>;

// Made for one read(): sections_ and ends_ fill up as it goes, and path_ refers to the caller's
// string, which must outlive the reader.
class ElfReader {
  public:
    ElfReader(const std::string& path, uint32_t bias) : path_(path), bias_(bias) {}

    SymbolFile read(int fd) {
        // libelf wants elf_version called before elf_begin.
        if (elf_version(EV_CURRENT) == EV_NONE) fail("libelf is older than its header");
        ElfHandle elf(elf_begin(fd, ELF_C_READ, nullptr));
        if (!elf) fail(std::string("libelf cannot read it: ") + elf_errmsg(-1));
        if (elf_kind(elf.get()) != ELF_K_ELF)
            fail("an archive, not a program: name one of its members");
        GElf_Ehdr header;
        if (!gelf_getehdr(elf.get(), &header))
            fail(std::string("no ELF header: ") + elf_errmsg(-1));
        if (header.e_type == ET_REL)
            fail(
                "a relocatable object: its symbols are offsets in its sections (name the linked "
                "program)");
        Elf_Scn* table = sectionsAndTable(elf.get());
        if (!table) fail("it has no symbol table (it is stripped)");
        SymbolFile out{path_, {}};
        readTable(elf.get(), table, out.symbols);
        if (out.symbols.empty()) fail("its symbol table names no address and no value");
        setReaches(out.symbols);
        return out;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const { throw InputError(path_ + ": " + what); }

    // Every section's place, and the symbol table: the full one, else the dynamic one.
    Elf_Scn* sectionsAndTable(Elf* elf) {
        size_t count = 0;
        if (elf_getshdrnum(elf, &count) != 0) fail(std::string("no sections: ") + elf_errmsg(-1));
        // Indexed by section number, as symbols refer to sections. elf_nextscn starts after
        // section 0, whose entry stays unallocated.
        sections_.assign(count, Section{});
        Elf_Scn* full = nullptr;
        Elf_Scn* dynamic = nullptr;
        for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
            GElf_Shdr shdr;
            if (!gelf_getshdr(scn, &shdr)) fail(std::string("a bad section: ") + elf_errmsg(-1));
            size_t index = elf_ndxscn(scn);
            if (index < count)
                sections_[index] = {shdr.sh_addr, shdr.sh_size, (shdr.sh_flags & SHF_ALLOC) != 0,
                                    (shdr.sh_flags & SHF_EXECINSTR) != 0};
            if (shdr.sh_type == SHT_SYMTAB && !full) full = scn;
            if (shdr.sh_type == SHT_DYNSYM && !dynamic) dynamic = scn;
        }
        return full ? full : dynamic;
    }

    void readTable(Elf* elf, Elf_Scn* table, std::vector<Symbol>& symbols) {
        GElf_Shdr shdr;
        Elf_Data* data = gelf_getshdr(table, &shdr) ? elf_getdata(table, nullptr) : nullptr;
        // An entry size of 0 would divide by zero below.
        if (!data || shdr.sh_entsize == 0)
            fail(std::string("its symbol table cannot be read: ") + elf_errmsg(-1));
        size_t count = shdr.sh_size / shdr.sh_entsize;
        symbols.reserve(count);
        ends_.reserve(count);
        // Entry 0 of an ELF symbol table is the reserved null symbol.
        for (size_t i = 1; i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym))
                fail("symbol " + std::to_string(i) + " cannot be read: " + elf_errmsg(-1));
            const char* name = elf_strptr(elf, shdr.sh_link, sym.st_name);
            if (!name || !*name) continue;
            add(sym, name, symbols);
        }
    }

    // One symbol of the table, unless it names neither an address nor a value.
    void add(const GElf_Sym& sym, const char* name, std::vector<Symbol>& symbols) {
        unsigned type = GELF_ST_TYPE(sym.st_info);
        if (type == STT_SECTION || type == STT_FILE || sym.st_shndx == SHN_UNDEF) return;
        Symbol s;
        uint64_t end = 0;
        // A thread-local symbol's value is an offset in thread-local storage and a common one's is
        // an alignment, so neither is an address to bias.
        if (sym.st_shndx == SHN_ABS || sym.st_shndx == SHN_COMMON || type == STT_TLS) {
            s.kind = SymbolKind::Value;
        } else if (sym.st_shndx < sections_.size() && sections_[sym.st_shndx].allocated) {
            const Section& in = sections_[sym.st_shndx];
            bool code =
                type == STT_FUNC || type == STT_GNU_IFUNC || (type == STT_NOTYPE && in.code);
            s.kind = code ? SymbolKind::Code : SymbolKind::Data;
            // Summed in 64 bits, so a section that ends at 4 GiB ends at 0x100000000 and not at 0.
            // Address 0x1000, size 0x200 and bias 0x400000 give 0x401200.
            end = in.address + in.size + bias_;
        } else {
            return;  // in no section the program has in memory, or one past the table's
        }
        // Checked before the cast below would drop the high half.
        if (sym.st_value > 0xFFFFFFFF)
            fail("symbol " + peerText(name) + " at " + hexNumber(sym.st_value) +
                 " lies past 4 GiB: this is a 64-bit program's file");
        s.name = name;
        s.value = static_cast<uint32_t>(sym.st_value);
        if (s.kind != SymbolKind::Value) s.value += bias_;  // a value is no address
        s.size = static_cast<uint32_t>(std::min<uint64_t>(sym.st_size, 0xFFFFFFFF));
        s.global = GELF_ST_BIND(sym.st_info) != STB_LOCAL;
        symbols.push_back(std::move(s));
        // One entry for each symbol, values too, as setReaches looks both lists up by the same
        // index.
        ends_.push_back(end);
    }

    // A sized symbol names its bytes; an unsized one up to the next symbol of its file, within
    // its section, and at least its own address.
    void setReaches(std::vector<Symbol>& symbols) const {
        std::vector<uint32_t> places;
        for (const Symbol& s : symbols)
            if (s.kind != SymbolKind::Value) places.push_back(s.value);
        std::sort(places.begin(), places.end());
        for (size_t i = 0; i < symbols.size(); ++i) {
            Symbol& s = symbols[i];
            if (s.kind == SymbolKind::Value) {
                s.reach = s.value;  // names no address
                continue;
            }
            if (s.size != 0) {
                s.reach = uint64_t{s.value} + s.size;
                continue;
            }
            // upper_bound passes over symbols at the same address, so unsized aliases reach
            // equally far. With unsized symbols at 0x1000, 0x1000 and 0x1040 in a section ending
            // at 0x1100, the first two reach 0x1040 and the last 0x1100.
            auto next = std::upper_bound(places.begin(), places.end(), s.value);
            uint64_t reach = std::min<uint64_t>(next != places.end() ? *next : ends_[i], ends_[i]);
            // A label at the very end of its section, say at 0x1100 here, would reach nothing; it
            // gets 0x1101.
            s.reach = std::max<uint64_t>(reach, uint64_t{s.value} + 1);
        }
    }

    const std::string& path_;
    uint32_t bias_;
    std::vector<Section> sections_;
    std::vector<uint64_t> ends_;  // each symbol's section's end, as biased as its value
};

}  // namespace

SymbolFile readElfSymbols(int fd, const std::string& path, uint32_t bias) {
    // Closes on return and on a throw alike, after read() has let go of its libelf handle.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return ElfReader(path, bias).read(fd);
}

}  // namespace zqhost
