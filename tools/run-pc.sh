#!/usr/bin/env bash
# `make run-pc`: boots the test guest (tests/pc/guest.asm) in qemu-system-i386 with its gdb
# stub on a free local port and opens zqhost on it. QEMU goes when zqhost does.
set -euo pipefail
build=${1:-build}
guest=$build/tests/pc/guest.bin
zqhost=$build/bin/zqhost
[[ -f $guest && -x $zqhost ]] || { echo "run-pc: build first (make)" >&2; exit 1; }

qemu_pid=
cleanup() { [[ -n $qemu_pid ]] && kill "$qemu_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT

for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    qemu-system-i386 -kernel "$guest" -m 64 -display none -monitor none -serial none \
        -parallel none -no-reboot -gdb "tcp:127.0.0.1:$port" &
    qemu_pid=$!
    # Listening, or gone because the port was taken.
    for _ in $(seq 50); do
        kill -0 "$qemu_pid" 2>/dev/null || break
        grep -qi ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp && break
        sleep 0.1
    done
    if kill -0 "$qemu_pid" 2>/dev/null; then
        sleep 1   # the guest sets itself up in well under a second
        "$zqhost" --gdb "127.0.0.1:$port" "${@:2}"
        exit $?
    fi
    qemu_pid=
done
echo "run-pc: qemu-system-i386 did not start" >&2
exit 1
