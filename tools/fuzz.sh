#!/usr/bin/env bash
# Fuzzes every libFuzzer target of the fuzz tree for FUZZ_TIME seconds each (all at once), from
# its seeds, regression inputs and the corpus earlier runs kept; then prints each target's
# executions and any crash with the file that holds its input.
#   tools/fuzz.sh BUILD_DIR SOURCE_DIR [TARGET ...]
set -uo pipefail
build=${1:?build folder}
source=${2:?source folder}
shift 2
time=${FUZZ_TIME:-60}
targets=("$@")
# By default every target the fuzz tree has options for (tests/fuzz/CMakeLists.txt writes them).
if [[ ${#targets[@]} -eq 0 ]]; then
    for f in "$build"/tests/fuzz/options/*; do targets+=("$(basename "$f")"); done
fi

work="$build/fuzz-runs"
mkdir -p "$work"
pids=()
for name in "${targets[@]}"; do
    binary="$build/bin/${name}_fuzz"
    [[ -x $binary ]] || { echo "fuzz: $binary is not built" >&2; exit 2; }
    corpus="$work/corpus/$name"
    mkdir -p "$corpus" "$work/crashes"
    dirs=("$corpus" "$build/tests/fuzz/project-seeds/$name")
    for d in "$source/tests/fuzz/seeds/$name" "$source/tests/fuzz/regressions/$name"; do
        [[ -d $d ]] && dirs+=("$d")
    done
    # The target's own libFuzzer options, one a line.
    options=()
    opts="$build/tests/fuzz/options/$name"
    [[ -f $opts ]] && mapfile -t options < <(grep . "$opts")
    "$binary" -max_total_time="$time" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
        "${options[@]}" \
        -artifact_prefix="$work/crashes/$name-" "${dirs[@]}" >"$work/$name.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    name=${targets[$i]}
    wait "${pids[$i]}"
    rc=$?
    log="$work/$name.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    [[ -z $runs ]] && runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
    crash=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    if [[ $rc -eq 0 ]]; then
        echo "fuzz $name: ${runs:-0} executions in ${time}s, no crash"
    else
        status=1
        echo "fuzz $name: FAILED after ${runs:-?} executions; input: ${crash:-see $log}"
        grep -m1 -E 'ERROR|SUMMARY|runtime error|deadly signal' "$log" | sed 's/^/    /'
        echo "    (keep the input as tests/fuzz/regressions/$name/NAME once it is fixed)"
    fi
done
exit $status
