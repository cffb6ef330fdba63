#!/usr/bin/env bash
# Soak: plays a loopback stream with the elapsed clock running for a while (default 30 minutes)
# and samples the PSS of the player and its WebEngine helper processes every minute, then
# reports the growth (target: at most 5 MB). Not part of the test command.
# Usage: bench/soak.sh [minutes]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
"$root/scripts/build.sh" release >/dev/null
cd "$root"
# QtTest ends a test function after five minutes unless told otherwise (milliseconds).
export QTEST_FUNCTION_TIMEOUT=$(((minutes + 10) * 60 * 1000))
NUVELTA_SOAK_MINUTES=$minutes "$root/scripts/testbed.sh" \
    "$root/build/release/tests/tst_soak" -maxwarnings 0 2>&1 |
    grep -E '^(QINFO|PASS|FAIL|SKIP|Totals|   Loc)' | grep -v 'qt.webenginecontext'
