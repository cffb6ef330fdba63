#!/usr/bin/env python3
"""Where the CPU of a playing player goes, thread by thread, with and without a recording: the
probe plays the bench's loopback stream (titles every 10 s) and the run time of every thread of
its process tree (schedstat) is read over windows of WINDOW s, playing, recording, playing,
recording, all in the one process. A diagnosis, not a benchmark. Inside scripts/testbed.sh:

    scripts/testbed.sh python3 bench/thread_cpu.py build/release [WINDOW]
"""
import collections
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (the bench's own process readings)


def main():
    build = os.path.abspath(sys.argv[1])
    window = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    server = subprocess.Popen([sys.executable, os.path.join(run.ROOT, "bench", "stream_server.py"),
                               os.path.join(run.ROOT, "tests", "fixtures", "tone.mp3"), "10"],
                              stdout=subprocess.PIPE, text=True, start_new_session=True)
    port = server.stdout.readline().split()[1]
    folder = tempfile.mkdtemp(prefix="nuvelta-threads.")
    subprocess.run([os.path.join(build, "bench", "nuvelta_bench_stations"), "3",
                    os.path.join(folder, "stations.json"),
                    f"http://127.0.0.1:{port}/canli.mp3"], check=True)
    env = dict(os.environ, NUVELTA_BUNDLE_DIR=os.path.join(build, "bin"))
    probe = subprocess.Popen([os.path.join(build, "bench", "nuvelta_bench_probe")], cwd=folder,
                             env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, text=True, start_new_session=True)

    def send(line):
        probe.stdin.write(line + "\n")
        probe.stdin.flush()

    def threads():
        found = {}
        for pid in run.process_tree(probe.pid):
            kind = run.process_kind(pid)
            try:
                for tid in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{tid}/comm") as f:
                        name = f.read().strip()
                    with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                        found[(kind, name, pid, tid)] = int(f.read().split()[0])
            except OSError:
                pass
        return found

    def measure():
        before = threads()
        time.sleep(window)
        use = collections.Counter()
        for key, ns in threads().items():
            use[key[:2]] += ns - before.get(key, 0)
        return use

    try:
        time.sleep(8)  # the page drawn
        send("play 0")
        time.sleep(8)
        results = []
        for phase in ("playing", "recording", "playing", "recording"):
            if phase == "recording":
                send("command record start")
                time.sleep(1)
            results.append((phase, measure()))
            if phase == "recording":
                send("command record stop")
                time.sleep(1)
        send("quit")
        probe.wait(timeout=20)
    finally:
        if probe.poll() is None:
            probe.kill()
        server.kill()
    share = lambda ns: 100 * ns / 1e9 / window  # % of one core
    print(f"% of one core over {window} s, by process kind / thread name; load average "
          f"{run.load()}\n")
    print("| thread | " + " | ".join(phase for phase, _ in results) + " |")
    print("|---|" + "---|" * len(results))
    names = set().union(*(use for _, use in results))
    for key in sorted(names, key=lambda k: -sum(use[k] for _, use in results)):
        values = [share(use[key]) for _, use in results]
        if max(values) >= 0.02:
            print(f"| {'/'.join(key)} | " + " | ".join(f"{v:.2f}" for v in values) + " |")
    print("| all | " + " | ".join(f"{share(sum(use.values())):.2f}" for _, use in results) + " |")


if __name__ == "__main__":
    main()
