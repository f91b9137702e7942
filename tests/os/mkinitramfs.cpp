// Writes the real-system test's initramfs: a newc cpio archive (the format the kernel unpacks)
// of /dev, /dev/console and the given program as /init. The kernel opens /dev/console as the
// first process's standard handles, so the program's output reaches the serial console.
//   mkinitramfs OUTPUT PROGRAM
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

struct Entry {
    std::string name;
    uint32_t mode = 0;
    uint32_t rdevMajor = 0, rdevMinor = 0;
    std::string data;
};

void pad(std::string& out) {
    while (out.size() % 4 != 0) out.push_back('\0');
}

void append(std::string& out, const Entry& e, uint32_t inode) {
    char header[111];
    std::snprintf(header, sizeof header,
                  "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X", inode, e.mode, 0u,
                  0u, 1u, 0u, static_cast<uint32_t>(e.data.size()), 0u, 0u, e.rdevMajor,
                  e.rdevMinor, static_cast<uint32_t>(e.name.size() + 1), 0u);
    out.append(header, 110);
    out.append(e.name);
    out.push_back('\0');
    pad(out);
    out.append(e.data);
    pad(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mkinitramfs OUTPUT PROGRAM\n";
        return 2;
    }
    std::ifstream program(argv[2], std::ios::binary);
    if (!program) {
        std::cerr << "mkinitramfs: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::string init{std::istreambuf_iterator<char>(program), {}};
    const Entry entries[] = {
        {"dev", 0040755, 0, 0, ""},
        {"dev/console", 0020600, 5, 1, ""},
        {"init", 0100755, 0, 0, init},
        {"TRAILER!!!", 0, 0, 0, ""},
    };
    std::string archive;
    uint32_t inode = 1;
    for (const Entry& e : entries) append(archive, e, e.mode == 0 ? 0 : inode++);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    if (!out) {
        std::cerr << "mkinitramfs: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
