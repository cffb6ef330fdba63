#!/usr/bin/env bash
# Installs what is missing, builds the release preset with the benchmarks, and runs them all
# headless: the micro benchmarks, then the whole program against the floors of its own stack.
# Prints the table and writes it, ready for BENCHMARKS.md, to build/release/bench/results.md.
# Arguments go to bench/run.py: --quick (a short try), --skip-micro, --skip-whole, --out FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" bench
cmake --preset release -DNUVELTA_BUILD_BENCH=ON >/dev/null
cmake --build --preset release --target nuvelta nuvelta_bench_micro nuvelta_bench_stations \
    nuvelta_bench_probe nuvelta_floor_web nuvelta_floor_web_media nuvelta_floor_media
echo "Load average before the run: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
"$root/scripts/testbed.sh" python3 "$root/bench/run.py" "$root/build/release" "$@"
