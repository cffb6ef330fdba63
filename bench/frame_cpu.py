#!/usr/bin/env python3
"""What a second page change a second costs: the bare web view floor ticking its clock alone,
with a second text changed half a second after each tick (a frame of its own), and with it
changed in the same turn as the tick, CPU of the process tree over WINDOW s each, interleaved
for ROUNDS rounds. A diagnosis of the recording's CPU, not a benchmark. Inside
scripts/testbed.sh:

    scripts/testbed.sh python3 bench/frame_cpu.py build/release [WINDOW [ROUNDS]]
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (the bench's own process readings)

VARIANTS = (("clock alone", []), ("second text 0.5 s later", ["--second-text=late"]),
            ("second text in the same turn", ["--second-text=same"]))


def main():
    build = os.path.abspath(sys.argv[1])
    window = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    bench = run.Bench(build, quick=True)
    figures = {name: [] for name, _ in VARIANTS}
    try:
        for i in range(rounds):
            for name, flags in VARIANTS:
                program = bench._start([os.path.join(bench.bench_dir, "nuvelta_floor_web"),
                                        "--tick", *flags])
                seconds = bench.attempt(bench.cpu, program, window)
                if seconds is not None:
                    figures[name].append(100 * seconds / window)
            print(f"round {i + 1}: load average {run.load()}", flush=True)
    finally:
        bench.close()
    print(f"\n| web view floor, ticking | % of one core over {window} s (median, min–max) | runs |")
    print("|---|---|---|")
    for name, shares in figures.items():
        if shares:
            print(f"| {name} | {statistics.median(shares):.2f} % ({min(shares):.2f}–"
                  f"{max(shares):.2f}) | {len(shares)} |")


if __name__ == "__main__":
    main()
