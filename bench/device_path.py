#!/usr/bin/env python3
"""Measures the device path: QMediaPlayer::setSourceDevice with a device of the program's own,
fed from a loopback HTTP stream by a QNetworkReply whose ICY metadata IcyDemuxer takes out,
against the address path (setSource with the address), in bench/programs/device_source.cpp.

- Formats: icecast2 on 127.0.0.1, fed tests/fixtures/tone.mp3 by ffmpeg (-re, looped) on five
  mounts: MP3 as it is, AAC (ADTS), Ogg Vorbis, Ogg Opus, Ogg FLAC. For each, each path: the
  first sound after the command, then the RMS level of 2 s at the null sink.
- MP3 first sound and CPU: bench/stream_server.py (the stream of scripts/bench.sh: 128 kbit/s,
  a one-second burst, ICY titles every 10 s), interleaved rounds of the two paths.
- The source filter: the device path with the player's GStreamer registry filter
  (admit_only_network_sources) applied first: sound or not, and the bytes the back end read.

Run it inside scripts/testbed.sh. Usage: device_path.py BUILD_DIR [--rounds N] [--cpu-window S]
"""
import argparse
import array
import math
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (the runner's process, sink and CPU helpers)

ROOT = run.ROOT
TONE = os.path.join(ROOT, "tests", "fixtures", "tone.mp3")
FORMATS = {  # mount: ffmpeg output options
    "mp3": ["-c", "copy", "-content_type", "audio/mpeg", "-f", "mp3"],
    "aac": ["-c:a", "aac", "-b:a", "128k", "-content_type", "audio/aac", "-f", "adts"],
    "vorbis": ["-c:a", "libvorbis", "-b:a", "128k", "-content_type", "application/ogg",
               "-f", "ogg"],
    "opus": ["-c:a", "libopus", "-b:a", "96k", "-content_type", "audio/ogg", "-f", "ogg"],
    "flac": ["-c:a", "flac", "-content_type", "audio/ogg", "-f", "ogg"],
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Icecast:
    """icecast2 with one mount per format, each fed by its own ffmpeg."""

    def __init__(self, tmp):
        self.port = free_port()
        owner = ("<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
                 if os.geteuid() == 0 else "")
        config = os.path.join(tmp, "icecast.xml")
        with open(config, "w") as f:
            f.write(f"""<icecast>
  <limits><sources>{len(FORMATS)}</sources><burst-size>32768</burst-size></limits>
  <authentication><source-password>nuvelta</source-password>
<admin-user>admin</admin-user><admin-password>nuvelta</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>{self.port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><logdir>{tmp}</logdir><webroot>/usr/share/icecast2/web</webroot>
<adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>-</accesslog><errorlog>-</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>{owner}</security>
</icecast>
""")
        log = open(os.path.join(tmp, "icecast.log"), "w")
        self.processes = [subprocess.Popen(["icecast2", "-c", config], stdout=log, stderr=log,
                                           start_new_session=True)]
        self._wait(f"http://127.0.0.1:{self.port}/", any_status=True)
        for mount, options in FORMATS.items():
            self.processes.append(subprocess.Popen(
                ["ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1",
                 "-i", TONE, *options,
                 f"icecast://source:nuvelta@127.0.0.1:{self.port}/nuvelta.{mount}"],
                stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True))
        for mount in FORMATS:
            self._wait(self.mount(mount))

    def mount(self, name):
        return f"http://127.0.0.1:{self.port}/nuvelta.{name}"

    @staticmethod
    def _wait(url, any_status=False, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with urllib.request.urlopen(url, timeout=5) as answer:
                    answer.read(1)
                    return
            except urllib.error.HTTPError:
                if any_status:
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise RuntimeError(f"{url} does not answer")

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def sink_level(seconds=2.0):
    """RMS of what the null sink plays over `seconds`, as a fraction of full scale."""
    recorder = subprocess.Popen(["parec", "--device=null.monitor", "--format=s16le",
                                 "--rate=44100", "--channels=2", "--raw"],
                                stdout=subprocess.PIPE)
    time.sleep(seconds)
    recorder.terminate()
    data, _ = recorder.communicate()
    samples = array.array("h", data[:len(data) - len(data) % 2])
    if not samples:
        return float("nan")
    return math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768


class DeviceBench:
    def __init__(self, build):
        self.program = os.path.join(os.path.abspath(build), "bench", "nuvelta_bench_device")
        self.tmp = tempfile.mkdtemp(prefix="nuvelta-device.")
        self.log = open(os.path.join(self.tmp, "programs.log"), "w")
        self.env = dict(os.environ, HOME=os.path.join(self.tmp, "home"))
        os.makedirs(self.env["HOME"])
        self.sink = run.Sink()
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "bench", "stream_server.py"), TONE, "10"],
            stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.stream = f"http://127.0.0.1:{self.server.stdout.readline().split()[1]}/canli.mp3"
        self.icecast = Icecast(self.tmp)

    def close(self):
        self.icecast.stop()
        self.server.kill()
        self.server.wait()
        self.sink.stop()
        self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, *args):
        return run.Program([self.program, *args], self.tmp, self.env, self.log)

    def play(self, path, address, cpu_window=0, level=False, filtered=False, timeout=20):
        """ms to first sound (None: none came), CPU seconds over the window after it, the level,
        the bytes the back end took from the device."""
        program = self.start(*(["--filter"] if filtered else []))
        try:
            program.wait("ready")
            time.sleep(1)
            self.sink.arm(time.monotonic_ns())
            program.send(f"{path} {address}")
            played, _ = program.wait("played")
            try:
                heard = self.sink.wait(timeout)
            except TimeoutError:
                heard = None
            cpu = rms = None
            if heard is not None and cpu_window:
                time.sleep(3)
                cpu = run.cpu_seconds(program.proc.pid, cpu_window)
            if level:
                rms = sink_level()
            taken = last_read(program) if path == "device" else None
            return ((heard - played) / 1e6 if heard else None), cpu, rms, taken
        finally:
            program.stop()


def last_read(program):
    value = None
    while not program.events.empty():
        name, _, detail = program.events.get()
        if name == "read":
            value = int(detail)
    return value


def median_text(values, unit="ms", digits=0):
    values = [v for v in values if v is not None]
    if not values:
        return "none"
    values.sort()
    middle = values[len(values) // 2] if len(values) % 2 else \
        (values[len(values) // 2 - 1] + values[len(values) // 2]) / 2
    return f"{middle:.{digits}f} {unit} ({values[0]:.{digits}f}–{values[-1]:.{digits}f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpu-rounds", type=int, default=3)
    parser.add_argument("--cpu-window", type=int, default=30)
    args = parser.parse_args()
    print(f"load average at the start: {open('/proc/loadavg').read().split()[:3]}", flush=True)
    bench = DeviceBench(args.build)
    rows = []
    try:
        for fmt in FORMATS:
            for path in ("url", "device"):
                first, _, rms, taken = bench.play(path, bench.icecast.mount(fmt), level=True)
                rows.append(f"| {fmt} | {path} | {'none' if first is None else f'{first:.0f} ms'}"
                            f" | {rms:.4f} | {taken if taken is not None else ''} |")
                print(rows[-1], flush=True)
        first, _, rms, taken = bench.play("device", bench.stream, level=True, filtered=True,
                                          timeout=10)
        rows.append(f"| mp3, filter applied | device | "
                    f"{'none' if first is None else f'{first:.0f} ms'} | {rms:.4f} | {taken} |")
        print(rows[-1], flush=True)

        sounds = {"url": [], "device": []}
        for i in range(args.rounds + 1):  # the first round warms up
            for path in ("url", "device"):
                first, _, _, _ = bench.play(path, bench.stream)
                if i:
                    sounds[path].append(first)
            print(f"first sound round {i}: url {sounds['url'][-1:]}, device "
                  f"{sounds['device'][-1:]}", flush=True)
        cpus = {"url": [], "device": []}
        for i in range(args.cpu_rounds):
            for path in ("url", "device"):
                _, cpu, _, _ = bench.play(path, bench.stream, cpu_window=args.cpu_window)
                if cpu is not None:
                    cpus[path].append(100 * cpu / args.cpu_window)
            print(f"cpu round {i}: url {cpus['url'][-1:]}, device {cpus['device'][-1:]}",
                  flush=True)
    finally:
        bench.close()
    print("\n| Format | Path | First sound | RMS level (2 s) | Bytes read from the device |")
    print("|---|---|---|---|---|")
    print("\n".join(rows))
    print("\n| Figure (MP3, stream_server.py) | Address path | Device path |")
    print("|---|---|---|")
    print(f"| First sound | {median_text(sounds['url'])} | {median_text(sounds['device'])} |")
    print(f"| CPU, % of a core over {args.cpu_window} s | {median_text(cpus['url'], '%', 2)} | "
          f"{median_text(cpus['device'], '%', 2)} |")
    print(f"load average at the end: {open('/proc/loadavg').read().split()[:3]}", flush=True)


if __name__ == "__main__":
    main()
