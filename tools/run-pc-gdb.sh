#!/usr/bin/env bash
# `make run-pc-gdb`: boots the test guest (tests/pc/guest.asm) in qemu-system-i386 with its gdb
# stub and a QMP monitor, and opens a tmux session of two panes: zqhost beside gdb on the QMP
# monitor and the guest's RAM file (--qmp, --ram) above, gdb on the stub below. QEMU's messages
# go to BUILD/run-pc-qemu.log. zqhost's end ends the session, and QEMU with it; the script ends
# with zqhost's exit status.
#   tools/run-pc-gdb.sh BUILD [ZQHOST_ARGUMENT ...]
# RUN_PC_GDB_DETACHED=1 starts the session without attaching to it (for tests) and waits for
# its end.
set -uo pipefail
build=${1:-build}
guest=$build/tests/pc/guest.bin
zqhost=$build/bin/zqhost
log=$build/run-pc-qemu.log
[[ -f $guest && -x $zqhost ]] || { echo "run-pc-gdb: build first (make run-pc-gdb)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "run-pc-gdb: tmux is not installed" >&2; exit 1; }
command -v gdb >/dev/null || { echo "run-pc-gdb: gdb is not installed" >&2; exit 1; }

folder=/dev/shm
[[ -d $folder && -w $folder ]] || folder=$build
ram=$folder/zqhost-run-pc-gdb-$$.ram
work=$(mktemp -d "${TMPDIR:-/tmp}/zqhost-run-pc-gdb.XXXXXX") || exit 1
qmp=$work/qmp.sock
server=zqhost-run-pc-gdb-$$

qemu_pid=
finish() {
    tmux -L "$server" kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$server"
    if [[ -n $qemu_pid ]]; then
        kill "$qemu_pid" 2>/dev/null
        wait "$qemu_pid" 2>/dev/null
        qemu_pid=
    fi
    rm -f "$ram"
    rm -rf "$work"
    return 0
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

: >"$log"
for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    echo "run-pc-gdb: attempt $attempt, gdb stub on port $port, QMP at $qmp" >>"$log"
    qemu-system-i386 -kernel "$guest" -m 64 \
        -object "memory-backend-file,id=ram,size=64M,mem-path=$ram,share=on" \
        -machine memory-backend=ram -display none -monitor none -serial none \
        -parallel none -no-reboot -gdb "tcp:127.0.0.1:$port" \
        -qmp "unix:$qmp,server=on,wait=off" </dev/null >>"$log" 2>&1 &
    qemu_pid=$!
    listening=
    for _ in $(seq 50); do
        kill -0 "$qemu_pid" 2>/dev/null || break
        if [[ -S $qmp ]] && grep -qi ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp; then
            listening=1
            break
        fi
        sleep 0.1
    done
    [[ -n $listening ]] && break
    kill "$qemu_pid" 2>/dev/null
    wait "$qemu_pid" 2>/dev/null
    qemu_pid=
done
if [[ -z $qemu_pid ]]; then
    echo "run-pc-gdb: qemu-system-i386 did not start (its messages are in $log)" >&2
    exit 1
fi
sleep 1 # the guest sets itself up in well under a second

# Each pane's command line, its words quoted for the shell tmux runs it with.
# The guest's symbols (guest.nm, beside it) go to zqhost as --symbols where the build made them.
symbols=()
[[ -f $build/tests/pc/guest.nm ]] && symbols=(--symbols "$build/tests/pc/guest.nm")
zq_line=$(printf '%q ' "$zqhost" --qmp "$qmp" --ram "$ram" "${symbols[@]}" "${@:2}")
status_file=$work/status
zq_pane="$zq_line; echo \$? >$(printf '%q' "$status_file"); tmux -L $server kill-server"
gdb_pane=$(printf '%q ' gdb -q -ex "target remote 127.0.0.1:$port")
# zqhost above (its 80x25 screen), gdb below; the session ends with zqhost.
env -u TMUX tmux -L "$server" -f /dev/null new-session -d -s run-pc-gdb -x 80 -y 40 "$zq_pane" \
    \; split-window -v -l 13 "$gdb_pane" \; select-pane -t 0 || exit 1
if [[ ${RUN_PC_GDB_DETACHED:-} == 1 ]]; then
    while tmux -L "$server" has-session 2>/dev/null; do sleep 0.1; done
else
    env -u TMUX tmux -L "$server" attach-session -t run-pc-gdb
fi
[[ -f $status_file ]] || exit 1
exit "$(cat "$status_file")"
