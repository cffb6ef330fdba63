#!/usr/bin/env bash
# Soak: plays a loopback stream whose ICY title changes every 10 s, with the elapsed clock
# running, for a while (default 30 minutes), samples the PSS of the player and its WebEngine
# helper processes every minute, and reports the growth by the trend (target: at most 5 MB) as a
# row of the bench's table. Not part of the test command.
# Usage: bench/soak.sh [minutes] [more arguments for bench/run.py]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
shift || true
cd "$root"
cmake --preset release -DNUVELTA_BUILD_BENCH=ON >/dev/null
cmake --build --preset release --target nuvelta_bench_probe nuvelta_bench_stations >/dev/null
"$root/scripts/testbed.sh" python3 "$root/bench/run.py" "$root/build/release" --skip-micro \
    --only soak --soak-minutes "$minutes" --out "$root/build/release/bench/soak.md" "$@"
