#!/usr/bin/env bash
# `make run-pc`: boots the test guest (tests/pc/guest.asm) in qemu-system-i386 with its gdb
# stub on a free local port and opens zqhost on it, with any further arguments. The guest's RAM
# is in a file QEMU shares (under /dev/shm, else in BUILD), which zqhost reads (--gdb-ram); the
# file goes with QEMU. The guest's symbols (guest.nm, beside it) go to zqhost as --symbols where
# the build made them. QEMU's own messages go to BUILD/run-pc-qemu.log, never onto zqhost's
# screen. QEMU goes when zqhost does, and the script ends with zqhost's exit status.
#   tools/run-pc.sh BUILD [ZQHOST_ARGUMENT ...]
set -uo pipefail
build=${1:-build}
guest=$build/tests/pc/guest.bin
zqhost=$build/bin/zqhost
log=$build/run-pc-qemu.log
[[ -f $guest && -x $zqhost ]] || { echo "run-pc: build first (make run-pc)" >&2; exit 1; }
symbols=()
[[ -f $build/tests/pc/guest.nm ]] && symbols=(--symbols "$build/tests/pc/guest.nm")

ram_folder=/dev/shm
[[ -d $ram_folder && -w $ram_folder ]] || ram_folder=$build
ram=$ram_folder/zqhost-run-pc-$$.ram

qemu_pid=
stop_qemu() {
    if [[ -n $qemu_pid ]]; then
        kill "$qemu_pid" 2>/dev/null
        wait "$qemu_pid" 2>/dev/null
        qemu_pid=
    fi
    rm -f "$ram"
    return 0
}
# However the script ends, QEMU ends with it; a signal that ends the script ends it through
# the EXIT trap.
trap stop_qemu EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

: >"$log"
for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    echo "run-pc: attempt $attempt, gdb stub on port $port" >>"$log"
    qemu-system-i386 -kernel "$guest" -m 64 \
        -object "memory-backend-file,id=ram,size=64M,mem-path=$ram,share=on" \
        -machine memory-backend=ram -display none -monitor none -serial none \
        -parallel none -no-reboot -gdb "tcp:127.0.0.1:$port" </dev/null >>"$log" 2>&1 &
    qemu_pid=$!
    # Listening, or gone because the port was taken.
    listening=
    for _ in $(seq 50); do
        kill -0 "$qemu_pid" 2>/dev/null || break
        if grep -qi ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp; then
            listening=1
            break
        fi
        sleep 0.1
    done
    if [[ -n $listening ]]; then
        sleep 1 # the guest sets itself up in well under a second
        status=0
        "$zqhost" --gdb "127.0.0.1:$port" --gdb-ram "$ram" "${symbols[@]}" "${@:2}" || status=$?
        stop_qemu
        exit "$status"
    fi
    stop_qemu
done
echo "run-pc: qemu-system-i386 did not start (its messages are in $log)" >&2
exit 1
