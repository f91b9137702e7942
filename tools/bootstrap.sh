#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# As root it runs apt-get; otherwise it prints the exact command and fails.
# Then it fetches the Debian i386 kernels the real-system tests boot (tests/os/) into a cache
# folder, by default build/cache/ ($1 names another): downloaded and unpacked, never installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/build/cache}
packages=(g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev
          pkg-config libncurses-dev libtomlplusplus-dev libcli11-dev tmux
          libzydis-dev libzycore-dev  # the code pane's x86 decoder, and its strings
          libelf-dev  # the ELF symbol tables of --symbols
          g++-multilib gcc-multilib libc6-dev-i386  # the real-system guest's static -m32 /init
          ncurses-base  # the terminal types the tmux tests run zqhost under
          qemu-system-x86 nasm  # the live PC the gdb-stub tests boot
          gdb  # the test of a QEMU that a gdb detached from in its multiprocess mode
          clang libclang-rt-14-dev)  # the fuzz targets (libFuzzer)
missing=()
# The test of the installed tree and the Debian package: man and mandoc check the manual page,
# dpkg-dev (dpkg-shlibdeps) and file give the package its dependencies, lintian checks it.
packages+=(man-db groff-base mandoc dpkg-dev file lintian)
# make test checks that the tree is formatted (clang-format over the files git tracks).
packages+=(clang-format git)
# The sanitizer tree runs clang-tidy over the product's sources as it compiles them.
packages+=(clang-tidy)
# setsid runs zqhost without a controlling terminal.
packages+=(util-linux)
# ripgrep is filesearch_bench's anchor: zqhost's search of a file target beside rg's of the file.
packages+=(ripgrep)
# The QMP monitor's JSON (--qmp).
packages+=(nlohmann-json3-dev)
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
export DEBIAN_FRONTEND=noninteractive
if [[ ${#missing[@]} -gt 0 ]]; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing Debian packages. As root, run:" >&2
        echo "apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq || true
    apt-get install -y -qq "${missing[@]}"
fi

# The kernels: each flavour's package (linux-image-686-pae:i386, two-level paging's
# linux-image-686:i386) only depends on the versioned one, which holds /boot/vmlinuz-VERSION;
# its /boot/System.map-VERSION is a placeholder, the real one is in the -dbg package (770 MB,
# downloaded into a temporary folder and dropped once the map is out). Only the image and the
# map are kept (not the modules, not the debug image), each flavour in its own folder: 686-pae
# in debian-i386/, 686 in debian-i386-686/. Without them the real-system tests skip, saying
# why, so a failed download is a warning, not an error.
# A map of the image's own symbols (the placeholder holds one line).
real_map() {
    grep -q ' T startup_32$' "$1" 2>/dev/null
}
fetch_kernel() {  # FLAVOUR FOLDER
    local flavour=$1 kernel_dir=$2
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        [[ $(id -u) -eq 0 ]] || { echo "as root: dpkg --add-architecture i386" >&2; return 1; }
        dpkg --add-architecture i386
        apt-get update -qq || return 1
    fi
    local work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    # As root apt hands downloads to its own user, who cannot write in the private folder.
    local as=()
    [[ $(id -u) -eq 0 ]] && as=(-o APT::Sandbox::User=root)
    local versioned
    versioned=$(apt-cache depends "linux-image-$flavour:i386" 2>/dev/null |
                awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    if [[ -z $versioned ]]; then
        [[ $(id -u) -eq 0 ]] && apt-get update -qq
        versioned=$(apt-cache depends "linux-image-$flavour:i386" 2>/dev/null |
                    awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    fi
    [[ -n $versioned ]] || return 1
    # A package list older than the mirror names a version it no longer has.
    if ! (cd "$work" && apt-get "${as[@]}" download -qq "$versioned"); then
        [[ $(id -u) -eq 0 ]] && apt-get update -qq || return 1
        (cd "$work" && apt-get "${as[@]}" download -qq "$versioned") || return 1
    fi
    mkdir -p "$work/unpacked"
    dpkg-deb --fsys-tarfile "$work"/linux-image-*.deb | tar -x -C "$work/unpacked" ./boot
    local image version=${versioned#linux-image-}
    version=${version%:i386}
    image=$work/unpacked/boot/vmlinuz-$version
    [[ -f $image ]] || return 1
    # The map is near the start of the debug package's archive: tar stops once it has it.
    local map=usr/lib/debug/boot/System.map-$version
    (cd "$work" && apt-get "${as[@]}" download -qq "linux-image-$version-dbg:i386") || return 1
    dpkg-deb --fsys-tarfile "$work"/linux-image-*-dbg_*.deb 2>/dev/null |
        tar -x -C "$work/unpacked" --occurrence=1 "./$map" || true
    rm -f "$work"/linux-image-*-dbg_*.deb
    real_map "$work/unpacked/$map" || return 1
    map=$work/unpacked/$map
    mkdir -p "$kernel_dir"
    cp "$image" "$kernel_dir/vmlinuz.part"
    cp "$map" "$kernel_dir/System.map.part"
    echo "$versioned" > "$kernel_dir/package"
    # The image last: a folder with a vmlinuz has its System.map.
    mv "$kernel_dir/System.map.part" "$kernel_dir/System.map"
    mv "$kernel_dir/vmlinuz.part" "$kernel_dir/vmlinuz"
}
for flavour in 686-pae 686; do
    kernel_dir=$cache/debian-i386
    [[ $flavour == 686 ]] && kernel_dir=$cache/debian-i386-686
    if [[ ! -f $kernel_dir/vmlinuz ]] || ! real_map "$kernel_dir/System.map"; then
        echo "Fetching the Debian i386 kernel ($flavour) into $kernel_dir"
        fetch_kernel "$flavour" "$kernel_dir" ||
            echo "warning: no Debian i386 $flavour kernel in $kernel_dir; the real-system tests" \
                 "of it will skip" >&2
    fi
done
