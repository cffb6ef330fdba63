#!/usr/bin/env python3
"""Listens to the program at the null sink, to hear what a pause and a recording do; prints what
it heard. Not a test: its output is read by a person. Run it inside scripts/testbed.sh:

    scripts/testbed.sh python3 bench/listen.py build/release pause
    scripts/testbed.sh python3 bench/listen.py build/release record

The stream is bench/stream_server.py looping a tone whose pitch steps by 10 Hz each second
(220 Hz at its second 0, 1,410 Hz at its second 119), made here with ffmpeg, its ICY title
(`Sanatçı N - Şarkı N`) changing every TITLE_SECONDS.

- pause: the program itself (bin/nuvelta) plays the station, driven through MPRIS with
  playerctl: Play, PAUSE_AT s later Pause, PAUSED_FOR s later Play, RESUMED_FOR s more. The
  sink's level (RMS) and pitch (zero crossings) each second around the resume, the pitch
  before the pause and after the resume, and the stream connections the server answered.
- record: the bench's probe (the same main and window, its commands given as the page gives
  them) plays the station, `record/start` after the first sound, `record/stop` RECORD_FOR s
  later; then every file written with its size, ffmpeg's decode of it (errors, duration),
  ffprobe's tags and the decoded audio's RMS.
"""
import array
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 44100
TITLE_SECONDS = 40
PAUSE_AT = 20
PAUSED_FOR = 60
RESUMED_FOR = 15
RECORD_FOR = 130


def say(text):
    print(text, flush=True)


def make_tone(folder):
    path = os.path.join(folder, "pitch.mp3")
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                    f"aevalsrc=0.4*sin(2*PI*(220+10*floor(t))*t):s={RATE}:d=120", "-ac", "2",
                    "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", path], check=True)
    return path


class Server:
    def __init__(self, tone):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "bench", "stream_server.py"), tone,
             str(TITLE_SECONDS), "artist"], stdout=subprocess.PIPE, text=True,
            start_new_session=True)
        self.url = f"http://127.0.0.1:{self.proc.stdout.readline().split()[1]}/canli.mp3"
        self.opened = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            words = line.split()
            if words and words[0] == "opened":
                self.opened.append(int(words[1]))

    def stop(self):
        self.proc.kill()
        self.proc.wait()


class Recording:
    """The null sink's monitor, every sample, with the moment each read came."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["parec", "--device=null.monitor", "--format=s16le", f"--rate={RATE}",
             "--channels=1", "--latency-msec=20", "--raw"], stdout=subprocess.PIPE,
            start_new_session=True)
        self.samples = array.array("h")
        self.started = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        fd, rest = self.proc.stdout.fileno(), b""
        while True:
            data = os.read(fd, 8192)
            if not data:
                return
            if self.started is None:
                self.started = time.monotonic() - len(data) / 2 / RATE
            data, rest = rest + data, b""
            usable = len(data) - len(data) % 2
            data, rest = data[:usable], data[usable:]
            self.samples.frombytes(data)

    def at(self, moment):
        """The sample index of a monotonic moment."""
        return int((moment - self.started) * RATE)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def level(samples):
    if not samples:
        return 0.0
    return math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768


def pitch(samples):
    """Hz from the zero crossings of a tone; 0 for silence."""
    if level(samples) < 0.01:
        return 0
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))
    return crossings / 2 / (len(samples) / RATE)


def stations_file(folder, url, build):
    subprocess.run([os.path.join(build, "bench", "nuvelta_bench_stations"), "1",
                    os.path.join(folder, "stations.json"), url], check=True)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise TimeoutError(what)


def playerctl(*args):
    return subprocess.run(["playerctl", "--player=nuvelta", *args], capture_output=True,
                          text=True)


def pause_proof(build, tmp):
    server = Server(make_tone(tmp))
    folder = tempfile.mkdtemp(dir=tmp)
    stations_file(folder, server.url, build)
    sink = Recording()
    program = subprocess.Popen([os.path.join(build, "bin", "nuvelta")], cwd=folder,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        wait_for(lambda: "nuvelta" in playerctl("--list-all").stdout.lower(), 30,
                 "no MPRIS player")
        time.sleep(3)  # the page's list drawn
        played = time.monotonic()
        say(f"playerctl play: {playerctl('play').returncode == 0}")
        time.sleep(PAUSE_AT)
        paused = time.monotonic()
        say(f"playerctl pause after {paused - played:.1f} s: {playerctl('pause').returncode == 0}"
            f"; status {playerctl('status').stdout.strip()}")
        time.sleep(PAUSED_FOR)
        resumed = time.monotonic()
        say(f"playerctl play after {resumed - paused:.1f} s paused: "
            f"{playerctl('play').returncode == 0}; status {playerctl('status').stdout.strip()}")
        time.sleep(RESUMED_FOR)
        title = playerctl("metadata", "xesam:title").stdout.strip()
    finally:
        program.terminate()
        program.wait(timeout=20)
        sink.stop()
        server.stop()
    samples = sink.samples
    say(f"\nstream connections the server answered: {len(server.opened)}")
    say(f"title on MPRIS at the end: {title}")
    say("\nlevel (RMS, full scale 1) and pitch at the sink, per second around the pause:")
    say("| second after Play | RMS | pitch (Hz) |\n|---|---|---|")
    start = sink.at(paused) - 5 * RATE
    for k in range(8):
        part = samples[start + k * RATE:start + (k + 1) * RATE]
        say(f"| {(start - sink.at(played)) / RATE + k:.0f} | {level(part):.4f} | {pitch(part):.0f} |")
    say("\nper second around the resume (Play at 0):")
    say("| second after the resume | RMS | pitch (Hz) |\n|---|---|---|")
    start = sink.at(resumed) - 5 * RATE
    for k in range(13):
        part = samples[start + k * RATE:start + (k + 1) * RATE]
        say(f"| {k - 5} | {level(part):.4f} | {pitch(part):.0f} |")
    # The last tone before the silence of the pause, and the first after it, in 0.1-s steps.
    step = RATE // 10
    windows = [(i, samples[i:i + step]) for i in range(sink.at(played), len(samples) - step, step)]
    sounding = [(i, level(w) >= 0.01) for i, w in windows]
    silent_runs, run_start = [], None
    for i, loud in sounding:
        if not loud and run_start is None:
            run_start = i
        elif loud and run_start is not None:
            silent_runs.append((run_start, i))
            run_start = None
    gap = max(silent_runs, key=lambda run: run[1] - run[0], default=None)
    if gap:
        before = samples[gap[0] - 3 * step:gap[0] - step]
        after = samples[gap[1] + step:gap[1] + 3 * step]
        say(f"\nlongest silence: {(gap[1] - gap[0]) / RATE:.1f} s, from {(gap[0] - sink.at(played)) / RATE:.1f} s "
            f"after Play (Pause sent at {paused - played:.1f} s) to {(gap[1] - sink.at(played)) / RATE:.1f} s "
            f"(Play sent at {resumed - played:.1f} s)")
        say(f"pitch in the 0.2 s before the silence: {pitch(before):.0f} Hz; in the 0.2 s after it: "
            f"{pitch(after):.0f} Hz (live would be {PAUSED_FOR} s on: about "
            f"{PAUSED_FOR * 10:+d} Hz, modulo the 120-s loop)")


def record_proof(build, tmp):
    server = Server(make_tone(tmp))
    folder = tempfile.mkdtemp(dir=tmp)
    stations_file(folder, server.url, build)
    music = os.path.join(os.environ["HOME"], "Music")
    shutil.rmtree(music, ignore_errors=True)
    sink = Recording()
    program = subprocess.Popen([os.path.join(build, "bench", "nuvelta_bench_probe")], cwd=folder,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, start_new_session=True,
                               env=dict(os.environ,
                                        NUVELTA_BUNDLE_DIR=os.path.join(build, "bin")))
    events = []
    threading.Thread(target=lambda: events.extend(line.split(None, 2) for line in program.stdout),
                     daemon=True).start()

    def send(line):
        program.stdin.write(line + "\n")
        program.stdin.flush()

    try:
        wait_for(lambda: any(e[0] == "rendered" for e in events), 60, "no list drawn")
        time.sleep(2)
        send("play 0")
        wait_for(lambda: len(sink.samples) and level(sink.samples[-RATE // 10:]) > 0.01, 30,
                 "no sound")
        time.sleep(2)
        send("command record start")
        say(f"record/start at {time.strftime('%H:%M:%S')}; recording for {RECORD_FOR} s, the "
            f"title changing every {TITLE_SECONDS} s")
        time.sleep(RECORD_FOR)
        send("command record stop")
        time.sleep(2)
        states = [e[2].strip() for e in events if e[0] == "recording" and len(e) > 2]
        send("quit")
        program.wait(timeout=20)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        sink.stop()
        server.stop()
    say(f"stream connections the server answered: {len(server.opened)}")
    say("\n| file | bytes | decode errors | duration (s) | title | artist | album | RMS |")
    say("|---|---|---|---|---|---|---|---|")
    for path, _, names in sorted(os.walk(music)):
        for name in sorted(names):
            file = os.path.join(path, name)
            decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", file, "-f", "s16le", "-ac",
                                      "1", "-ar", str(RATE), "-"], capture_output=True)
            pcm = array.array("h")
            pcm.frombytes(decoded.stdout[:len(decoded.stdout) - len(decoded.stdout) % 2])
            probe = json.loads(subprocess.run(
                ["ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags",
                 "-of", "json", file], capture_output=True, text=True).stdout)["format"]
            tags = {k.lower(): v for k, v in probe.get("tags", {}).items()}
            errors = decoded.stderr.decode(errors="replace").strip().splitlines()
            say(f"| {os.path.relpath(file, music)} | {os.path.getsize(file):,} | "
                f"{len(errors)}{' (' + errors[0] + ')' if errors else ''} | "
                f"{float(probe.get('duration', 0)):.1f} | {tags.get('title', '')} | "
                f"{tags.get('artist', '')} | {tags.get('album', '')} | {level(pcm):.4f} |")
    say(f"\nthe page's last setRecording: {states[-1] if states else 'none'}")


def main():
    build = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="nuvelta-listen.")
    try:
        {"pause": pause_proof, "record": record_proof}[sys.argv[2]](build, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
