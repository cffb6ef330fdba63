#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless, then each fuzzer
# for a short while (NUVELTA_FUZZ_SECONDS each, default 60; 0 skips them).
# Extra arguments go to ctest and pick tests, e.g. `scripts/test.sh -R stations_file`; the
# fuzzers then do not run. NUVELTA_PRESET=debug runs the suite under the sanitizers.
# Every test brings its own test bed (scripts/testbed.sh), so they run side by side, as many at
# once as there are cores (NUVELTA_TEST_JOBS sets it).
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
jobs=${NUVELTA_TEST_JOBS:-$(nproc)}
ctest --preset "$preset" --parallel "$jobs" "$@"
phase tests
if [[ $# -eq 0 && $fuzz_seconds != 0 ]]; then
    "$root/scripts/fuzz.sh" "$fuzz_seconds"
    phase fuzzers
fi
