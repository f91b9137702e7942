#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# As root it runs apt-get; otherwise it prints the exact command and fails.
set -euo pipefail
packages=(g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev
          pkg-config libncurses-dev libtomlplusplus-dev libcli11-dev tmux
          libzydis-dev  # the code pane's x86 decoder
          g++-multilib
          ncurses-base  # the terminal types the tmux tests run zqhost under
          qemu-system-x86 nasm  # the live PC the gdb-stub tests boot
          clang libclang-rt-14-dev)  # the fuzz targets (libFuzzer)
missing=()
# The test of the installed tree and the Debian package: man and mandoc check the manual page,
# dpkg-dev (dpkg-shlibdeps) and file give the package its dependencies, lintian checks it.
packages+=(man-db groff-base mandoc dpkg-dev file lintian)
# make test checks that the tree is formatted (clang-format over the files git tracks).
packages+=(clang-format git)
# setsid runs zqhost without a controlling terminal.
packages+=(util-linux)
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages. As root, run:" >&2
    echo "apt-get install -y ${missing[*]}" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq "${missing[@]}"
