#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless, then each fuzzer
# for a short while (NUVELTA_FUZZ_SECONDS each, default 60; 0 skips them).
# Extra arguments go to ctest and pick tests, e.g. `scripts/test.sh -R stations_file`; the
# fuzzers then do not run. NUVELTA_PRESET=debug runs the suite under the sanitizers.
# Every test brings its own test bed (scripts/testbed.sh), so they run side by side: two a core
# up to eight, one a core beyond, as memory allows (NUVELTA_TEST_JOBS sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${NUVELTA_PRESET:-release}
fuzz_seconds=${NUVELTA_FUZZ_SECONDS:-60}
# Each step's wall time, for the figures in BENCHMARKS.md.
phase() {
    echo "test.sh: $1 took $((SECONDS - phase_start)) s ($preset)"
    phase_start=$SECONDS
}
phase_start=$SECONDS
"$root/scripts/install-deps.sh" test
phase install
"$root/scripts/build.sh" "$preset"
phase build
cd "$root"
# The tests mostly wait (on the streams' real budgets, the page, the servers): held to two cores,
# two at a time, they took as long each as on eight. Eight at once on two cores starved the
# sound of the tests that measure it (dropouts at the sink), so a small machine runs two a core,
# up to eight, a larger one one per core, and either no more than its memory holds (2 GiB each
# leaves room for the sanitized ones).
cores=$(nproc)
memory_gib=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
jobs=$(( cores > 8 ? cores : (2 * cores < 8 ? 2 * cores : 8) ))
(( jobs <= memory_gib / 2 )) || jobs=$(( memory_gib / 2 ))
(( jobs >= 1 )) || jobs=1
jobs=${NUVELTA_TEST_JOBS:-$jobs}
ctest --preset "$preset" --parallel "$jobs" "$@"
phase tests
if [[ $# -eq 0 && $fuzz_seconds != 0 ]]; then
    "$root/scripts/fuzz.sh" "$fuzz_seconds"
    phase fuzzers
fi
