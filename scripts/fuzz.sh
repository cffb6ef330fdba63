#!/usr/bin/env bash
# Builds the fuzzers (the fuzz preset: clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while, starting from its committed seed corpus.
# Usage: fuzz.sh [seconds per fuzzer, default 20] [fuzzer names...]
# New inputs collect in build/fuzz/corpus/<name>, findings in build/fuzz/findings/.
# Exits non-zero on the first finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-20}
shift || true
names=("$@")
[[ ${#names[@]} -gt 0 ]] || names=(stations_file script_string commands playlist directory_answer)

[[ -f build/fuzz/build.ninja ]] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for name in "${names[@]}"; do
    corpus=$root/build/fuzz/corpus/$name
    findings=$root/build/fuzz/findings/$name
    mkdir -p "$corpus" "$findings"
    options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/")
    [[ -f fuzz/$name.dict ]] && options+=(-dict="$root/fuzz/$name.dict")
    # The script engine's and the web engine's own heaps live outside what LeakSanitizer can
    # see, so it would take their objects for leaks; the fuzzers of plain code keep leak checks.
    asan_options=$ASAN_OPTIONS
    [[ $name == stations_file || $name == playlist || $name == directory_answer ]] ||
        { options+=(-detect_leaks=0); asan_options+=:detect_leaks=0; }
    [[ $name == commands ]] && options+=(-rss_limit_mb=6144 -max_len=512)
    echo "== fuzz_$name for ${seconds}s"
    ASAN_OPTIONS=$asan_options build/fuzz/bin/fuzz_"$name" "${options[@]}" "$corpus" "$root/fuzz/corpus/$name"
done
