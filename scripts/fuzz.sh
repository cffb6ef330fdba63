#!/usr/bin/env bash
# Builds the fuzzers (the fuzz preset: clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while, starting from its committed seed corpus.
# Usage: fuzz.sh [seconds per fuzzer, default 20] [fuzzer names...]
# New inputs collect in build/fuzz/corpus/<name>, findings in build/fuzz/findings/.
# The fuzzers run side by side, as many at once as there are cores (NUVELTA_FUZZ_JOBS sets
# it), so each still has a core for all of its seconds. Each one's output is shown when it ends.
# Exits non-zero on the first finding, stopping the others.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-20}
shift || true
names=("$@")
[[ ${#names[@]} -gt 0 ]] ||
    names=(stations_file script_string commands playlist directory_answer icy ogg_titles frames history_file)

scripts/build.sh fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=${NUVELTA_FUZZ_JOBS:-$(nproc)}
[[ $jobs -ge 1 ]] || jobs=1
logs=$root/build/fuzz/logs
mkdir -p "$logs"

declare -A running=() # pid -> fuzzer name

stop_all() {
    local pid
    for pid in "${!running[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap stop_all EXIT

start() {
    local name=$1
    local corpus=$root/build/fuzz/corpus/$name
    local findings=$root/build/fuzz/findings/$name
    mkdir -p "$corpus" "$findings"
    local options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/")
    [[ -f fuzz/$name.dict ]] && options+=(-dict="$root/fuzz/$name.dict")
    # The script engine's and the web engine's own heaps live outside what LeakSanitizer can
    # see, so it would take their objects for leaks; the fuzzers of plain code keep leak checks.
    local asan_options=$ASAN_OPTIONS
    [[ $name == stations_file || $name == playlist || $name == directory_answer || $name == icy ||
       $name == ogg_titles ||
       $name == frames ]] ||
        { options+=(-detect_leaks=0); asan_options+=:detect_leaks=0; }
    [[ $name == commands ]] && options+=(-rss_limit_mb=6144 -max_len=512)
    echo "== fuzz_$name for ${seconds}s (started)"
    ASAN_OPTIONS=$asan_options build/fuzz/bin/fuzz_"$name" "${options[@]}" "$corpus" \
        "$root/fuzz/corpus/$name" >"$logs/$name.log" 2>&1 &
    running[$!]=$name
}

# Waits for one fuzzer to end and shows its output; a finding stops the rest and ends the run.
reap_one() {
    local pid status=0
    wait -n -p pid "${!running[@]}" || status=$?
    local name=${running[$pid]}
    unset "running[$pid]"
    echo "== fuzz_$name ended with status $status"
    cat "$logs/$name.log"
    if [[ $status -ne 0 ]]; then
        echo "fuzz_$name: finding or failure (status $status); stopping the others" >&2
        exit "$status"
    fi
}

for name in "${names[@]}"; do
    while [[ ${#running[@]} -ge $jobs ]]; do reap_one; done
    start "$name"
done
while [[ ${#running[@]} -gt 0 ]]; do reap_one; done
