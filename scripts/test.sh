#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless, then each fuzzer
# for a short while (NUVELTA_FUZZ_SECONDS each, default 60; 0 skips them).
# Extra arguments go to ctest and pick tests, e.g. `scripts/test.sh -R stations_file`; the
# fuzzers then do not run. NUVELTA_PRESET=debug runs the suite under the sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${NUVELTA_PRESET:-release}
fuzz_seconds=${NUVELTA_FUZZ_SECONDS:-60}
"$root/scripts/install-deps.sh" test
"$root/scripts/build.sh" "$preset"
cd "$root"
"$root/scripts/testbed.sh" ctest --preset "$preset" "$@"
if [[ $# -eq 0 && $fuzz_seconds != 0 ]]; then
    "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi
