#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# As root it runs apt-get; otherwise it prints the exact command and fails.
# Then it fetches the Debian i386 kernel the real-system tests boot (tests/os/) into a cache
# folder, by default build/cache/ ($1 names another): downloaded and unpacked, never installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/build/cache}
packages=(g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev
          pkg-config libncurses-dev libtomlplusplus-dev libcli11-dev tmux
          libzydis-dev  # the code pane's x86 decoder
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

# The kernel: the package linux-image-686-pae:i386 only depends on the versioned one, which
# holds /boot/vmlinuz-VERSION. Only the kernel image is unpacked (not its modules). Without it
# the real-system tests skip, saying why, so a failed download is a warning, not an error.
kernel_dir=$cache/debian-i386
fetch_kernel() {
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
    versioned=$(apt-cache depends linux-image-686-pae:i386 2>/dev/null |
                awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    if [[ -z $versioned ]]; then
        [[ $(id -u) -eq 0 ]] && apt-get update -qq
        versioned=$(apt-cache depends linux-image-686-pae:i386 2>/dev/null |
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
    local image
    image=$(ls "$work"/unpacked/boot/vmlinuz-* | head -n 1)
    [[ -f $image ]] || return 1
    mkdir -p "$kernel_dir"
    cp "$image" "$kernel_dir/vmlinuz.part"
    echo "$versioned" > "$kernel_dir/package"
    mv "$kernel_dir/vmlinuz.part" "$kernel_dir/vmlinuz"
}
if [[ ! -f $kernel_dir/vmlinuz ]]; then
    echo "Fetching the Debian i386 kernel into $kernel_dir"
    fetch_kernel || echo "warning: no Debian i386 kernel in $kernel_dir; the real-system tests will skip" >&2
fi
