#include "host/loader/plugin.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace zqhost {
namespace {

constexpr uint32_t kNoteModule = 1;
constexpr uint32_t kNoteDescription = 2;
constexpr uint32_t kNoteExport = 3;

// The parts of a library its notes are found through, read where they lie: the ELF header,
// the section table and the note sections, not the whole file (a plug-in built with its
// debugging information is megabytes long).
class ElfFile {
  public:
    explicit ElfFile(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (in_) in_.seekg(0, std::ios::end);
        std::streamoff end = in_ ? static_cast<std::streamoff>(in_.tellg()) : -1;
        if (end < 0) throw LoadError(path + ": cannot read the file");
        size_ = static_cast<uint64_t>(end);
    }
    uint64_t size() const { return size_; }
    // `size` bytes from `offset`; the file must hold them.
    std::vector<char> read(uint64_t offset, uint64_t size) {
        if (offset > size_ || size > size_ - offset)
            throw LoadError(path_ + ": not a plug-in (truncated ELF file)");
        std::vector<char> bytes(static_cast<size_t>(size));
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(bytes.data(), static_cast<std::streamsize>(size));
        if (!in_) throw LoadError(path_ + ": cannot read the file");
        return bytes;
    }

  private:
    std::string path_;
    std::ifstream in_;
    uint64_t size_ = 0;
};

template <typename T>
T at(const std::vector<char>& bytes, uint64_t offset, const std::string& path) {
    if (offset + sizeof(T) > bytes.size())
        throw LoadError(path + ": not a plug-in (truncated ELF file)");
    T value;
    // Copied rather than cast, because a file offset need not be aligned for T.
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void readNotes(const std::vector<char>& bytes, uint64_t offset, uint64_t size,
               const std::string& path, PluginInfo& info) {
    uint64_t end = offset + size;
    while (offset + 12 <= end) {
        auto nameSize = at<uint32_t>(bytes, offset, path);
        auto descSize = at<uint32_t>(bytes, offset + 4, path);
        auto type = at<uint32_t>(bytes, offset + 8, path);
        uint64_t name = offset + 12;
        uint64_t desc = name + ((nameSize + 3) & ~3u);
        uint64_t next = desc + ((descSize + 3) & ~3u);
        if (next > end || next > bytes.size()) break;
        std::string owner(bytes.data() + name, nameSize ? nameSize - 1 : 0);
        std::string text(bytes.data() + desc, descSize);
        if (size_t nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);  // up to the terminator
        if (owner == "ZQUSER") {
            if (type == kNoteModule) info.module = text;
            if (type == kNoteDescription) info.description = text;
            if (type == kNoteExport) {
                auto blank = text.find(' ');
                if (blank != std::string::npos)
                    info.exports.emplace_back(std::atoi(text.substr(0, blank).c_str()),
                                              text.substr(blank + 1));
            }
        }
        offset = next;
    }
}

}  // namespace

PluginInfo readPluginInfo(const std::string& path) {
    ElfFile file(path);
    auto bytes = file.read(0, std::min<uint64_t>(file.size(), sizeof(Elf64_Ehdr)));
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64)
        throw LoadError(path + ": not a plug-in (not an ELF shared library)");
    auto header = at<Elf64_Ehdr>(bytes, 0, path);
    auto table = file.read(header.e_shoff, uint64_t{header.e_shnum} * header.e_shentsize);
    PluginInfo info;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        auto section = at<Elf64_Shdr>(table, uint64_t{i} * header.e_shentsize, path);
        if (section.sh_type == SHT_NOTE)
            readNotes(file.read(section.sh_offset, section.sh_size), 0, section.sh_size, path,
                      info);
    }
    if (info.module.empty()) throw LoadError(path + ": not a plug-in (no ZQUSER module note)");
    std::sort(info.exports.begin(), info.exports.end());
    return info;
}

std::unique_ptr<Plugin> Plugin::open(const std::string& path) {
    // Owned from the start: when a later step throws, the destructor closes the handle if there is
    // one by then.
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->path_ = path;
    plugin->info_ = readPluginInfo(path);
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    plugin->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin->handle_) throw LoadError(path + ": cannot load: " + dlerror());
    // The name table must not outgrow the 8 slots of entries_, and a change in its order must be
    // followed in the calls below.
    for (size_t i = 0; i < std::size(zquser::kEntryPointNames); ++i) {
        plugin->entries_[i] = plugin->symbol(zquser::kEntryPointNames[i]);
    }
    if (plugin->build16()) plugin->wep_ = plugin->symbol("WEP");
    return plugin;
}

void* Plugin::symbol(const char* name) {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) throw LoadError(path_ + ": missing entry point " + name);
    return address;
}

Plugin::~Plugin() {
    if (handle_) dlclose(handle_);
}

namespace {
template <typename Fn>
Fn as(void* p) {
    return reinterpret_cast<Fn>(p);
}
}  // namespace

int Plugin::init(uint32_t infoBlock) {
    if (build16()) return as<zquser::api16::Init>(entries_[0])(infoBlock);
    return as<zquser::api32::Init>(entries_[0])(infoBlock);
}

void Plugin::done() {
    // Both builds are called through the api32 type here, as in moduleLoad, moduleUnload,
    // childStop and childStart.
    as<zquser::api32::Done>(entries_[1])();
}

void Plugin::moduleLoad(uint32_t name, uint32_t value) {
    as<zquser::api32::ModuleLoad>(entries_[2])(name, value);
}

void Plugin::moduleUnload(uint32_t name, uint32_t value) {
    as<zquser::api32::ModuleUnload>(entries_[3])(name, value);
}

uint16_t Plugin::keyPressed(uint16_t key) {
    if (build16()) return as<zquser::api16::KeyPressed>(entries_[4])(key);
    return static_cast<uint16_t>(as<zquser::api32::KeyPressed>(entries_[4])(key));
}

uint16_t Plugin::pollForKey(int32_t value) {
    // The 16-bit build gets the low half only: 0x12345 arrives as 0x2345.
    if (build16()) return as<zquser::api16::PollForKey>(entries_[5])(static_cast<int16_t>(value));
    return static_cast<uint16_t>(as<zquser::api32::PollForKey>(entries_[5])(value));
}

void Plugin::childStop() {
    as<zquser::api32::ChildStop>(entries_[6])();
}
void Plugin::childStart() {
    as<zquser::api32::ChildStart>(entries_[7])();
}

void Plugin::wep() {
    if (wep_) as<zquser::api16::Wep>(wep_)(0);
}

}  // namespace zqhost
