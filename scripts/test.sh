#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
# Extra arguments go to ctest, e.g. `scripts/test.sh -R stations_file`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${NUVELTA_PRESET:-release}
"$root/scripts/install-deps.sh" test
"$root/scripts/build.sh" "$preset"
cd "$root"
"$root/scripts/testbed.sh" ctest --preset "$preset" "$@"
