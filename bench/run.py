#!/usr/bin/env python3
"""Runs every benchmark of Nuvelta and prints one table: the micro benchmarks of the plain code,
then the whole program against the floors of its own stack, measured in the same run,
interleaved (player, floor, player, floor ...) after a warm-up.

Run it inside scripts/testbed.sh (a display and a PulseAudio null sink "null"); scripts/bench.sh
does all of that, bench/soak.sh the long play alone. Usage: run.py BUILD_DIR [--quick] [--out FILE]
"""
import argparse
import array
import datetime
import json
import os
import platform
import queue
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
ALL_PHASES = ("startup", "sound", "pls", "drop", "budget", "scale", "play", "idle", "directory",
              "background", "history", "record", "buffer", "soak")
DEFAULT_PHASES = ALL_PHASES[:-1]  # the soak takes half an hour: bench/soak.sh runs it
PHASES = ("main", "constructed", "loaded", "rendered")  # marks of a start, in order
SETTLE = 5  # seconds after start-up before memory and CPU are read
SILENCE = 300  # |sample| above this (about -40 dBFS) counts as sound
QUIET_GAP = 0.1  # seconds below SILENCE that count as the sound having stopped
TITLE_SECONDS = 10  # the loopback stream's title changes this often
DROP_AFTER = 6  # seconds after which the dropping stream closes each connection
DIRECTORY_RESULTS = 100  # stations in each answer of the loopback directory
HISTORY_ENTRIES = 500  # titles in the history file the history view opens with (HISTORY_LIMIT)
# The self-naming playlist: the player should stop asking within its own budget of an unheard
# station (REQUESTS_PER_PLAY, UNHEARD_PLAY_LIMIT in src/player/stream_rules.h). The runner's
# watch ends after BUDGET_QUIET s without a request, BUDGET_REQUESTS requests or BUDGET_LIMIT s.
BUDGET_TARGET_REQUESTS = 64
BUDGET_TARGET_SECONDS = 90
BUDGET_QUIET = 20  # longer than any wait between the player's tries of an unheard station
BUDGET_REQUESTS = 1000
BUDGET_LIMIT = 180
# The time-shift buffer: half an hour of the stream (SHIFT_SECONDS) at the loopback stream's
# 128 kbit/s, filled by a server that sends FAST_SPEED times as fast while the player is paused;
# the watch gives up after BUFFER_LIMIT s.
SHIFT_FULL_BYTES = 30 * 60 * 128000 // 8
FAST_SPEED = 40
BUFFER_LIMIT = 240
BUFFER_WRAP = 5  # s read on into a full buffer (about 3 MB at FAST_SPEED) before memory is read


# --- processes ------------------------------------------------------------------------------

def process_tree(root):
    """The pid `root` and all its descendants (the WebEngine helpers among them)."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def process_kind(pid):
    """The program itself, or the kind of WebEngine helper (renderer, gpu-process, zygote ...)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read()
    except OSError:
        return "gone"
    # A helper that set its own title has its arguments in one space-separated string.
    found = re.search(rb"(?:^|[\0 ])--type=([^\0 ]+)", args)
    return found.group(1).decode() if found else "program"


def memory_bytes(pids, kinds=None):
    """Total PSS of the processes, and their total USS (private pages only: unlike PSS it does
    not shrink when other processes on the machine map the same libraries)."""
    pss = uss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                fields = {line.split(":")[0]: int(line.split()[1]) * 1024
                          for line in f if line.split()[-1] == "kB"}
        except OSError:
            continue
        pss += fields.get("Pss", 0)
        uss += fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
        if kinds is not None:
            kind = process_kind(pid)
            kinds[kind] = kinds.get(kind, 0) + fields.get("Pss", 0)
    return pss, uss


def own_memory(pid):
    """PSS, RSS, USS (private pages) and anonymous memory (the heap and stacks, which other
    processes' mappings of the same libraries do not move) in MiB of the one process, not its
    children."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        fields = {line.split(":")[0]: int(line.split()[1]) * 1024
                  for line in f if line.split()[-1] == "kB"}
    return {"pss": fields.get("Pss", 0) / 2**20, "rss": fields.get("Rss", 0) / 2**20,
            "uss": (fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)) / 2**20,
            "anon": fields.get("Anonymous", 0) / 2**20}


def shift_files(pid):
    """The sizes of the time-shift buffer's files the process holds open (found by their folder,
    ~/.cache/nuvelta/time-shift, named or unnamed)."""
    sizes = []
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return sizes
    for fd in fds:
        try:
            if "/nuvelta/time-shift/" in os.readlink(f"/proc/{pid}/fd/{fd}"):
                sizes.append(os.stat(f"/proc/{pid}/fd/{fd}").st_size)
        except OSError:
            continue
    return sizes


def folder_bytes(folder):
    """The files below `folder`: how many, and their bytes."""
    count = size = 0
    for path, _, names in os.walk(folder):
        for name in names:
            try:
                size += os.path.getsize(os.path.join(path, name))
                count += 1
            except OSError:
                pass
    return count, size


def cpu_use(pids):
    """Per process, keyed by (pid, start time): the user+sys time in ns that /proc/<pid>/stat
    gives (its ended threads and reaped children included, but in 10-ms ticks), and the exact
    run time in ns of each of its live threads (schedstat)."""
    use = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            threads = {}
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    threads[tid] = int(f.read().split()[0])
        except (OSError, IndexError, ValueError):
            continue
        # Fields after the name: state is [0]; utime, stime, cutime, cstime are [11..14].
        ticks = sum(int(x) for x in fields[11:15]) * 1_000_000_000 // CLOCK_TICK
        use[(pid, fields[19])] = (ticks, threads)
    return use


def cpu_seconds(root, seconds):
    """CPU seconds that the process tree of `root` uses in the next `seconds`: the exact thread
    times, plus what ended threads and children used when the coarse count shows more."""
    before = cpu_use(process_tree(root))
    time.sleep(seconds)
    after = cpu_use(process_tree(root))
    total = 0
    for key, (ticks, threads) in after.items():
        old_ticks, old_threads = before.get(key, (0, {}))
        exact = sum(ns - old_threads.get(tid, 0) for tid, ns in threads.items())
        missing = (ticks - old_ticks) - exact
        total += exact + (missing if missing > 2 * 1_000_000_000 // CLOCK_TICK else 0)
    return total / 1e9


class Program:
    """One benchmarked program: its report lines (`event ns detail`) and its commands."""

    def __init__(self, argv, cwd, env, log):
        self.events = queue.Queue()
        self.seen = {}  # the first time of each event
        self.counts = {}  # how often each event came
        self.spawned = time.monotonic_ns()
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=log, text=True,
                                     start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split(None, 2)
            if len(parts) >= 2 and parts[1].isdigit():
                self.seen.setdefault(parts[0], int(parts[1]))
                self.counts[parts[0]] = self.counts.get(parts[0], 0) + 1
                self.events.put((parts[0], int(parts[1]), parts[2].strip() if len(parts) > 2 else ""))
        self.events.put(("exited", time.monotonic_ns(), ""))

    def wait(self, event, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no '{event}' from {self.proc.args[0]}")
            name, at, detail = self.events.get(timeout=left)
            if name == event:
                return at, detail
            if name == "exited":
                raise RuntimeError(f"{self.proc.args[0]} exited before '{event}'")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            pass
        try:  # the helpers it may have left: its own process group only
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()


class Sink:
    """Listens to the null sink's monitor and tells when sound first comes after a mark."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["parec", "--device=null.monitor", "--format=s16le", "--rate=44100", "--channels=2",
             "--latency-msec=5", "--raw"], stdout=subprocess.PIPE, start_new_session=True)
        self.after = None
        self.heard = threading.Event()
        self.first = None
        self.quiet_needed = 0  # frames of silence that must come before the sound counts
        self.quiet = 0  # frames of silence heard so far, in a row
        self.quiet_since = None  # when that silence began
        threading.Thread(target=self._listen, daemon=True).start()

    def _listen(self):
        fd, rest = self.proc.stdout.fileno(), b""
        while True:
            data = os.read(fd, 8192)
            now = time.monotonic_ns()
            if not data:
                return
            data, rest = rest + data, b""
            usable = len(data) - len(data) % 4
            data, rest = data[:usable], data[usable:]
            if self.after is None or now < self.after or self.heard.is_set():
                continue
            samples = array.array("h", data)
            frames = len(samples) // 2
            if max(samples, default=0) <= SILENCE and min(samples, default=0) >= -SILENCE:
                if self.quiet == 0:
                    self.quiet_since = now - frames * 1_000_000_000 // 44100
                self.quiet += frames
                continue
            loud = [i for i, s in enumerate(samples) if abs(s) > SILENCE]
            if self.quiet + loud[0] // 2 < self.quiet_needed:  # still the sound before the gap
                self.quiet = (len(samples) - 1 - loud[-1]) // 2
                self.quiet_since = now - self.quiet * 1_000_000_000 // 44100
                continue
            frames_after = (len(samples) - loud[0]) // 2
            self.first = now - frames_after * 1_000_000_000 // 44100
            self.heard.set()

    def arm(self, after_ns, quiet_first=0.0):
        """Waits for sound after `after_ns`; with `quiet_first`, for sound after that many
        seconds of silence (the silence that began with the sound stopping)."""
        self.heard.clear()
        self.first = None
        self.quiet, self.quiet_since = 0, None
        self.quiet_needed = int(quiet_first * 44100)
        self.after = after_ns

    def wait(self, timeout=20):
        if not self.heard.wait(timeout):
            raise TimeoutError("no sound at the null sink")
        self.after = None
        return self.first

    def stop(self):
        self.proc.kill()
        self.proc.wait()


# --- the bench --------------------------------------------------------------------------------

class Bench:
    def __init__(self, build, quick, rounds=None, cpu_rounds=None, cpu_window=None, bundle=None,
                 soak_minutes=None):
        self.build = os.path.abspath(build)
        self.bench_dir = os.path.join(self.build, "bench")
        self.quick = quick
        self.rounds = rounds or (2 if quick else 7)
        self.cpu_rounds = cpu_rounds or (1 if quick else 3)
        self.cpu_window = cpu_window or (10 if quick else 60)
        self.soak_minutes = soak_minutes or (3 if quick else 30)
        self.buffer_rounds = 1 if quick else 3
        self.tmp = tempfile.mkdtemp(prefix="nuvelta-bench.")
        self.log = open(os.path.join(self.tmp, "programs.log"), "w")
        self.env = dict(os.environ, HOME=os.path.join(self.tmp, "home"),
                        NUVELTA_BUNDLE_DIR=bundle or os.path.join(self.build, "bin"))
        os.makedirs(self.env["HOME"])
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "bench", "stream_server.py"),
             os.path.join(ROOT, "tests", "fixtures", "tone.mp3"), str(TITLE_SECONDS)],
            stdout=subprocess.PIPE, text=True, start_new_session=True)
        origin = f"http://127.0.0.1:{self.server.stdout.readline().split()[1]}"
        self.stream = origin + "/canli.mp3"
        self.drops = queue.Queue()  # when the dropping stream closed a connection, in ns
        self.opened = 0  # stream connections the server answered
        self.requests = queue.Queue()  # when the self-naming playlist was asked for, in ns
        threading.Thread(target=self._read_server, daemon=True).start()
        self.directory = None  # started by the first directory measurement
        self.sink = Sink()
        self.lost = 0
        self.lists = {n: self._make_list(n, self.stream) for n in (11, 10000)}
        self.lists["pls"] = self._make_list(11, origin + "/liste.pls", "pls")
        self.lists["drop"] = self._make_list(11, f"{self.stream}?drop={DROP_AFTER}", "drop")
        self.lists["budget"] = self._make_list(1, origin + "/self.m3u?t=1", "budget")
        self.lists["fast"] = self._make_list(11, f"{self.stream}?fast={FAST_SPEED}", "fast")
        self.music = os.path.join(self.env["HOME"], "Music")  # where recordings go
        self.history = self._make_history(HISTORY_ENTRIES)

    def _read_server(self):
        for line in self.server.stdout:
            words = line.split()
            if len(words) == 2 and words[0] == "dropped":
                self.drops.put(int(words[1]))
            elif len(words) == 2 and words[0] == "requested":
                self.requests.put(int(words[1]))
            elif len(words) == 2 and words[0] == "opened":
                self.opened += 1

    def close(self):
        self.sink.stop()
        for server in (self.server, self.directory):
            if server:
                server.kill()
                server.wait()
        self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _make_list(self, count, stream, name=None):
        path = os.path.join(self.tmp, f"stations-{name or count}.json")
        subprocess.run([os.path.join(self.bench_dir, "nuvelta_bench_stations"), str(count), path,
                        stream], check=True)
        return path

    def _make_history(self, count):
        """A full history.json: Turkish titles three minutes apart, the oldest days ago."""
        now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        entries = [{"title": f"Şarkı {i} — Sanatçı Ğüşİöç {'ı' * (i % 40)}",
                    "station": f"Radyo İstasyonu {i % 11}",
                    "began": (now - datetime.timedelta(minutes=3 * i)).strftime("%Y-%m-%dT%H:%M:%SZ")}
                   for i in range(count)]
        path = os.path.join(self.tmp, f"history-{count}.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(entries, f, ensure_ascii=False, indent=4)
        return path

    def _start(self, argv, stations=None, env=None, history=False):
        cwd = tempfile.mkdtemp(dir=self.tmp)
        if stations:
            shutil.copy(self.lists[stations], os.path.join(cwd, "stations.json"))
        if history:
            shutil.copy(self.history, os.path.join(cwd, "history.json"))
        self.log.write(f"--- {' '.join(argv)}\n")
        self.log.flush()
        return Program(argv, cwd, env or self.env, self.log)

    def player(self, stations=11, env=None, history=False):
        return self._start([os.path.join(self.bench_dir, "nuvelta_bench_probe")], stations, env,
                           history)

    def directory_player(self):
        """The player asking the loopback directory (started at the first call) instead."""
        if self.directory is None:
            self.directory = subprocess.Popen(
                [sys.executable, os.path.join(ROOT, "bench", "directory_server.py"),
                 tempfile.mkdtemp(dir=self.tmp)],
                stdout=subprocess.PIPE, text=True, start_new_session=True)
            _, port, authority = self.directory.stdout.readline().split()
            self.directory_env = dict(self.env, NUVELTA_BENCH_DIRECTORY=f"https://127.0.0.1:{port}",
                                      NUVELTA_BENCH_AUTHORITY=authority)
        return self.player(env=self.directory_env)

    def floor_web(self, tick=False):
        return self._start([os.path.join(self.bench_dir, "nuvelta_floor_web")] +
                           (["--tick"] if tick else []))

    def floors_together(self, tick=False, media_late=False):
        return self._start([os.path.join(self.bench_dir, "nuvelta_floor_web_media")] +
                           (["--tick"] if tick else []) +
                           (["--media-after-show"] if media_late else []))

    def floor_media(self):
        return self._start([os.path.join(self.bench_dir, "nuvelta_floor_media")])

    # One measurement each: the program is started, measured and ended.

    def startup_and_memory(self, program, phases=None, memory=None, private=None):
        try:
            at, _ = program.wait("rendered")
            if phases is not None:
                for name in PHASES:
                    phases.setdefault(name, []).append((program.seen[name] - program.spawned) / 1e6)
            time.sleep(SETTLE)
            kinds = {}
            total, uss = memory_bytes(process_tree(program.proc.pid), kinds)
            if memory is not None:
                for kind, size in kinds.items():
                    memory.setdefault(kind, []).append(size / 2**20)
            if private is not None:
                private.append(uss / 2**20)
            return (at - program.spawned) / 1e6, total / 2**20
        finally:
            program.stop()

    def first_sound(self, program, ready, own_list, cpu_window=0, record=False):
        """ms from the play command to sound, the CPU seconds of the playing that follows, how
        many titles the program handed to the page meanwhile, whether the program held a
        time-shift file while it played (the stream read by its own reader), and with `record`
        the bytes it recorded meanwhile (recording started right after the first sound)."""
        try:
            program.wait(ready)
            time.sleep(2)
            self.sink.arm(time.monotonic_ns())
            program.send("play 0" if own_list else f"play {self.stream}")
            played, _ = program.wait("played")
            heard = self.sink.wait()
            shifted = bool(shift_files(program.proc.pid))
            recorded = None
            if record:
                before = folder_bytes(self.music)[1]
                program.send("command record start")
            cpu = None
            if cpu_window:
                time.sleep(3)
                cpu = cpu_seconds(program.proc.pid, cpu_window)
            if record:
                # The recorder holds a new title's first 30 s before it writes them: the
                # stop writes what it held.
                program.send("command record stop")
                time.sleep(1)
                recorded = folder_bytes(self.music)[1] - before
            return ((heard - played) / 1e6, cpu, program.counts.get("now_playing", 0), shifted,
                    recorded)
        finally:
            program.stop()
            if record:
                shutil.rmtree(self.music, ignore_errors=True)

    def buffer_memory(self, program, hold=None):
        """Of a play paused 3 s after its first sound, the player process's own memory
        (own_memory) then and once its time-shift file has held half an hour of the stream for
        BUFFER_WRAP s more (or, with `hold`, after that many seconds paused), the seconds
        paused, the file's size (MB) and the stream connections the server answered."""
        try:
            program.wait("rendered")
            time.sleep(2)
            opened = self.opened
            self.sink.arm(time.monotonic_ns())
            program.send("play 0")
            self.sink.wait()
            time.sleep(3)
            pid = program.proc.pid
            before = own_memory(pid)
            kinds_before = sorted(process_kind(p) for p in process_tree(pid))
            program.send("command pause")
            paused, full = time.monotonic(), None
            while True:
                time.sleep(0.5)
                if program.proc.poll() is not None:
                    raise RuntimeError("the player ended while it buffered")
                sizes = shift_files(pid)
                waited = time.monotonic() - paused
                if hold is not None and waited >= hold:
                    break
                if hold is None and full is None and sizes and max(sizes) >= SHIFT_FULL_BYTES:
                    full = waited
                if full is not None and waited >= full + BUFFER_WRAP:
                    break
                if waited > BUFFER_LIMIT:
                    raise TimeoutError(f"the buffer held {max(sizes, default=0) / 1e6:.1f} MB "
                                       f"after {BUFFER_LIMIT} s")
            after = own_memory(pid)
            kinds_after = sorted(process_kind(p) for p in process_tree(pid))
            size = max(shift_files(pid), default=0)
            return {"before": before, "after": after,
                    "growth": {k: after[k] - before[k] for k in before}, "paused": waited,
                    "full": full, "file": size / 1e6, "connections": self.opened - opened,
                    "processes": (kinds_before, kinds_after)}
        finally:
            program.stop()

    def drop_to_sound(self, program):
        """ms from the server's close of a playing stream to sound again after the silence, and
        of it the ms that sound still came (what was buffered) before the silence began."""
        try:
            program.wait("rendered")
            time.sleep(2)
            while not self.drops.empty():  # closes of earlier programs' connections
                self.drops.get()
            self.sink.arm(time.monotonic_ns())
            program.send("play 0")
            self.sink.wait()
            dropped = self.drops.get(timeout=DROP_AFTER + 20)
            self.sink.arm(dropped, QUIET_GAP)
            heard = self.sink.wait()
            return (heard - dropped) / 1e6, (self.sink.quiet_since - dropped) / 1e6
        finally:
            program.stop()

    def budget(self, program):
        """Of a play of the self-naming playlist: the requests the server got, the s from the
        play to the last of them, whether they stopped (BUDGET_QUIET s without one) within the
        runner's own limits, and the s to the page's last setStreamState call after the play."""
        try:
            program.wait("rendered")
            time.sleep(2)
            while not self.requests.empty():
                self.requests.get()
            program.send("play 0")
            played, _ = program.wait("played")
            count, last, stopped = 0, played, False
            deadline = time.monotonic() + BUDGET_LIMIT
            while count < BUDGET_REQUESTS:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                try:
                    last = self.requests.get(timeout=min(BUDGET_QUIET, left))
                    count += 1
                except queue.Empty:
                    stopped = left > BUDGET_QUIET
                    break
            states = []  # the page calls that came meanwhile, still queued
            while not program.events.empty():
                name, at, _ = program.events.get()
                if name == "stream_state" and at > played:
                    states.append(at)
            state = (states[-1] - played) / 1e9 if states else None
            if program.proc.poll() is not None:  # an ended player also stops asking
                raise RuntimeError("the player ended during the self-naming playlist")
            return count, (last - played) / 1e9, stopped, state
        finally:
            program.stop()

    def directory_searches(self, program, times=3):
        """Of `times` searches (Enter in the Keşfet search field) the ms to the answer's rows
        drawn, and to the answer handed to the page (the request and its reading)."""
        try:
            program.wait("rendered")
            time.sleep(2)
            program.send("discover")  # its first answer also opens the connection
            program.wait("opened", timeout=30)
            trips = []
            for i in range(times):
                time.sleep(1)
                program.send(f"search kral{i}")
                entered, _ = program.wait("entered")
                sent, _ = program.wait("results_sent")
                drawn, _ = program.wait("drawn")
                trips.append(((drawn - entered) / 1e6, (sent - entered) / 1e6))
            return trips
        finally:
            program.stop()

    def history_view(self, program):
        """The ms from Enter on the history view's tab to the view drawn with its rows, opened
        for the first time with a full history file."""
        try:
            program.wait("rendered")
            time.sleep(2)
            program.send("history")
            entered, _ = program.wait("entered")
            drawn, _ = program.wait("history_drawn")
            time.sleep(1)
            program.send("list")
            back, _ = program.wait("entered")
            shown, _ = program.wait("list_drawn")
            return (drawn - entered) / 1e6, (shown - back) / 1e6
        finally:
            program.stop()

    def soak(self, program, minutes):
        """PSS in MB of the playing program's tree each minute, from the first sound on, and
        how many titles it handed to the page."""
        try:
            program.wait("rendered")
            time.sleep(2)
            self.sink.arm(time.monotonic_ns())
            program.send("play 0")
            self.sink.wait()
            samples = []
            for minute in range(minutes + 1):
                if minute:
                    time.sleep(60)
                if program.proc.poll() is not None:
                    raise RuntimeError("the player ended during the soak")
                samples.append(memory_bytes(process_tree(program.proc.pid))[0] / 1e6)
                say(f"  minute {minute:2d}: PSS {samples[-1]:.1f} MB, "
                    f"{program.counts.get('now_playing', 0)} titles shown")
            return samples, program.counts.get("now_playing", 0)
        finally:
            program.stop()

    def background(self, program):
        """Of a playing player: PSS in MiB of all its processes with the window shown, and after
        ✕ with the choice to play on (the window hidden, its page let go), the processes left by
        kind, and the ms from showing the window again to its page drawn in the state it plays
        in."""
        try:
            program.wait("rendered")
            time.sleep(2)
            self.sink.arm(time.monotonic_ns())
            program.send("play 0")
            self.sink.wait()
            time.sleep(SETTLE)
            visible = memory_bytes(process_tree(program.proc.pid))[0]
            program.send("close")
            program.wait("closed")
            time.sleep(SETTLE)
            kinds = {}
            hidden = memory_bytes(process_tree(program.proc.pid), kinds)[0]
            self.sink.arm(time.monotonic_ns())  # still playing, the window hidden
            self.sink.wait()
            program.send("show")
            shown, _ = program.wait("show")
            drawn, _ = program.wait("restored")
            return (visible / 2**20, hidden / 2**20, (drawn - shown) / 1e6,
                    {kind: size / 2**20 for kind, size in kinds.items()})
        finally:
            program.stop()

    def cpu(self, program, window):
        try:
            program.wait("rendered")
            time.sleep(SETTLE)
            return cpu_seconds(program.proc.pid, window)
        finally:
            program.stop()

    def toggles(self, program, times=3):
        """Start-up in ms, and of `times` favourite toggles of row 3 the round trip in ms and the
        program's share of it (saved, rendered and handed to the page)."""
        try:
            at, _ = program.wait("rendered")
            startup = (at - program.spawned) / 1e6
            time.sleep(2)
            trips = []
            for _ in range(times):
                program.send("favorite 3")
                chosen, _ = program.wait("toggle")
                sent, _ = program.wait("sent")
                shown, _ = program.wait("shown")
                trips.append(((shown - chosen) / 1e6, (sent - chosen) / 1e6))
                time.sleep(0.5)
            return startup, trips
        finally:
            program.stop()

    # The phases, each interleaved after a warm-up.

    def attempt(self, measure, *args):
        """One measurement; a program that fails or hangs costs its figure, not the run."""
        try:
            return measure(*args)
        except (TimeoutError, RuntimeError, queue.Empty, KeyError) as error:
            say(f"  measurement lost: {error}")
            self.lost += 1
            return None

    def run(self, phases):
        t = self.attempt
        if phases not in (["soak"], ["budget"]):  # nor do their minutes need a warm-up
            say("warm-up: every program once")
            t(self.startup_and_memory, self.player())
            t(self.startup_and_memory, self.floor_web())
            t(self.startup_and_memory, self.floors_together())
        if {"sound", "play", "pls", "record", "buffer"} & set(phases):
            t(self.first_sound, self.player(), "rendered", True)
            t(self.first_sound, self.floor_media(), "ready", False)
        if "pls" in phases:
            t(self.first_sound, self.player("pls"), "rendered", True)
        if "drop" in phases:
            t(self.drop_to_sound, self.player("drop"))
        if "scale" in phases:
            t(self.toggles, self.player(10000), 1)
        if "directory" in phases:
            t(self.directory_searches, self.directory_player(), 1)
        if "history" in phases:
            t(self.history_view, self.player(history=True))

        r = {k: [] for k in ("startup", "startup_floor", "pss", "pss_floor", "sound",
                             "sound_floor", "startup_11", "startup_10000", "toggle_11",
                             "toggle_10000", "cpu_play", "cpu_media", "cpu_tick", "cpu_idle",
                             "cpu_idle_floor", "startup_both", "pss_both", "cpu_both",
                             "toggle_program_11", "toggle_program_10000", "uss", "uss_floor",
                             "uss_both", "startup_late", "sound_pls", "sound_direct", "drop",
                             "drop_buffered", "titles_play", "directory", "directory_program",
                             "soak", "soak_titles", "budget_requests", "budget_seconds",
                             "budget_stopped", "budget_state", "history", "history_floor", "background_visible",
                             "background_hidden", "background_show", "background_kinds",
                             "shifted_sound", "rec_play", "rec_record", "rec_media", "rec_tick",
                             "rec_titles", "rec_bytes", "rec_shifted", "buffer", "buffer_control")}
        r["phases"], r["phases_floor"], r["memory"], r["memory_floor"] = {}, {}, {}, {}
        r["memory_both"], r["phases_both"], r["phases_late"] = {}, {}, {}

        def keep(figures, *names):
            if figures is not None:
                for name, value in zip(names, figures):
                    if name:
                        r[name].append(value)

        for i in range(self.rounds if "startup" in phases else 0):
            say(f"start-up and memory, round {i + 1} of {self.rounds}")
            keep(t(self.startup_and_memory, self.player(), r["phases"], r["memory"], r["uss"]),
                 "startup", "pss")
            keep(t(self.startup_and_memory, self.floor_web(), r["phases_floor"],
                   r["memory_floor"], r["uss_floor"]), "startup_floor", "pss_floor")
            keep(t(self.startup_and_memory, self.floors_together(), r["phases_both"],
                   r["memory_both"], r["uss_both"]), "startup_both", "pss_both")
            keep(t(self.startup_and_memory, self.floors_together(media_late=True),
                   r["phases_late"]), "startup_late")

        for i in range(self.rounds if "sound" in phases else 0):
            say(f"first sound, round {i + 1} of {self.rounds}")
            keep(t(self.first_sound, self.player(), "rendered", True), "sound", None, None,
                 "shifted_sound")
            keep(t(self.first_sound, self.floor_media(), "ready", False), "sound_floor")

        for i in range(self.rounds if "pls" in phases else 0):
            say(f"first sound through a PLS, round {i + 1} of {self.rounds}")
            keep(t(self.first_sound, self.player("pls"), "rendered", True), "sound_pls")
            keep(t(self.first_sound, self.player(), "rendered", True), "sound_direct")

        for i in range(self.rounds if "drop" in phases else 0):
            say(f"drop to sound again, round {i + 1} of {self.rounds}")
            keep(t(self.drop_to_sound, self.player("drop")), "drop", "drop_buffered")

        if "budget" in phases:  # one round: up to the player's whole budget, 90 s
            say("a self-naming playlist, until the player gives up")
            figures = t(self.budget, self.player("budget"))
            if figures is not None:
                for name, value in zip(("budget_requests", "budget_seconds", "budget_stopped",
                                        "budget_state"), figures):
                    r[name].append(value)
                say(f"  {figures[0]} requests, the last {figures[1]:.1f} s after the play"
                    + ("" if figures[2] else "; the requests had not stopped"))

        for i in range(self.rounds if "scale" in phases else 0):
            say(f"10,000 stations, round {i + 1} of {self.rounds}")
            for count in (10000, 11):
                figures = t(self.toggles, self.player(count))
                if figures is not None:
                    startup, trips = figures
                    r[f"startup_{count}"].append(startup)
                    r[f"toggle_{count}"].extend(trip for trip, _ in trips)
                    r[f"toggle_program_{count}"].extend(share for _, share in trips)

        w = self.cpu_window
        for i in range(self.cpu_rounds if "play" in phases else 0):
            say(f"CPU while playing, {w} s each, round {i + 1} of {self.cpu_rounds}")
            played = t(self.first_sound, self.player(), "rendered", True, w)
            media = t(self.first_sound, self.floor_media(), "ready", False, w)
            tick = t(self.cpu, self.floor_web(tick=True), w)
            if None not in (played, media, tick):  # the floors are summed pairwise
                r["cpu_play"].append(played[1])
                r["cpu_media"].append(media[1])
                r["cpu_tick"].append(tick)
                r["titles_play"].append(played[2])
            keep(t(self.first_sound, self.floors_together(tick=True), "rendered", False, w),
                 None, "cpu_both")

        for i in range(self.cpu_rounds if "idle" in phases else 0):
            say(f"idle CPU, {w} s each, round {i + 1} of {self.cpu_rounds}")
            idle = t(self.cpu, self.player(), w)
            idle_floor = t(self.cpu, self.floor_web(), w)
            if None not in (idle, idle_floor):
                r["cpu_idle"].append(idle)
                r["cpu_idle_floor"].append(idle_floor)

        for i in range(self.rounds if "directory" in phases else 0):
            say(f"directory search, round {i + 1} of {self.rounds}")
            trips = t(self.directory_searches, self.directory_player())
            for trip, share in trips or []:
                r["directory"].append(trip)
                r["directory_program"].append(share)

        for i in range(self.rounds if "background" in phases else 0):
            say(f"playing with the window closed, round {i + 1} of {self.rounds}")
            figures = t(self.background, self.player())
            if figures is not None:
                for name, value in zip(("background_visible", "background_hidden",
                                        "background_show", "background_kinds"), figures):
                    r[name].append(value)

        for i in range(self.cpu_rounds if "record" in phases else 0):
            say(f"CPU while playing with the time-shift, and recording too, {w} s each, round "
                f"{i + 1} of {self.cpu_rounds}")
            played = t(self.first_sound, self.player(), "rendered", True, w)
            recorded = t(self.first_sound, self.player(), "rendered", True, w, True)
            media = t(self.first_sound, self.floor_media(), "ready", False, w)
            tick = t(self.cpu, self.floor_web(tick=True), w)
            if None not in (played, recorded, media, tick):
                r["rec_play"].append(played[1])
                r["rec_record"].append(recorded[1])
                r["rec_media"].append(media[1])
                r["rec_tick"].append(tick)
                r["rec_titles"].append(recorded[2])
                r["rec_bytes"].append(recorded[4])
                r["rec_shifted"].append(played[3] and recorded[3])

        for i in range(self.buffer_rounds if "buffer" in phases else 0):
            say(f"memory while the paused player buffers half an hour, round {i + 1} of "
                f"{self.buffer_rounds}")
            fast = t(self.buffer_memory, self.player("fast"))
            if fast is not None:
                r["buffer"].append(fast)
                say(f"  half an hour buffered {fast['full']:.0f} s after the pause, file "
                    f"{fast['file']:.1f} MB; growth of the process: " +
                    ", ".join(f"{k.upper()} {v:+.1f} MiB" for k, v in fast["growth"].items()))
                # The same wait at the stream's own rate: what the program grows by anyway.
                control = t(self.buffer_memory, self.player(), fast["paused"])
                if control is not None:
                    r["buffer_control"].append(control)

        if "soak" in phases:
            say(f"soak: {self.soak_minutes} minutes of play, the title changing every "
                f"{TITLE_SECONDS} s")
            figures = t(self.soak, self.player(), self.soak_minutes)
            if figures is not None:
                r["soak"], r["soak_titles"] = figures[0], [figures[1]]
        r["lost"] = self.lost
        return r


# --- reporting --------------------------------------------------------------------------------

def say(text):
    print(f"[{datetime.datetime.now(datetime.timezone.utc):%H:%M:%S}] {text}", flush=True)


def spread(values, unit, digits=0):
    fmt = f"{{:.{digits}f}}"
    return (f"{fmt.format(statistics.median(values))} {unit} "
            f"({fmt.format(min(values))}–{fmt.format(max(values))})")


def whole_program_rows(r, cpu_window):
    rows = []

    def row(figure, player, floor, runs, outcome, target, holds):
        rows.append((figure, player, floor, str(runs), outcome, target, "yes" if holds else "**no**"))

    if r["startup"]:
        startup_rows(r, row, rows)
    if r["sound"]:
        sound_row(r, row)
    if r.get("sound_pls"):
        pls_row(r, row)
    if r.get("drop"):
        drop_rows(r, row, rows)
    if r.get("budget_requests"):
        budget_rows(r, row, rows)
    if r["cpu_play"]:
        play_row(r, row, rows, cpu_window)
    if r["cpu_idle"]:
        idle_row(r, row, cpu_window)
    if r["startup_10000"]:
        scale_rows(r, row, rows)
    if r.get("directory"):
        directory_rows(r, row, rows)
    if r.get("background_hidden"):
        background_rows(r, row, rows)
    if r.get("history"):
        history_row(r, row)
    if r.get("rec_record"):
        record_rows(r, row, rows, cpu_window)
    if r.get("buffer"):
        buffer_rows(r, row, rows)
    if r.get("soak"):
        soak_row(r, row)
    return rows


def trend(samples):
    """The least-squares slope of the samples times the span they cover. Single samples swing
    by tens of MB as allocators and garbage collectors breathe; a leak shows as a slope."""
    n = len(samples)
    if n < 2:
        return 0.0
    mean_x, mean_y = (n - 1) / 2, statistics.fmean(samples)
    covariance = sum((i - mean_x) * (y - mean_y) for i, y in enumerate(samples))
    variance = sum((i - mean_x) ** 2 for i in range(n))
    return covariance / variance * (n - 1)


def startup_rows(r, row, rows):
    med = statistics.median
    ratio = med(r["startup"]) / med(r["startup_floor"])
    row("Start-up to the list drawn (the Keşfet view present, never opened)", spread(r["startup"], "ms"),
        spread(r["startup_floor"], "ms") + " bare web view", len(r["startup"]),
        f"{ratio:.2f}×", "≤ 1.10×", ratio <= 1.10)
    marks = lambda phases: " → ".join(f"{name} {med(phases[name]):.0f}" for name in PHASES)
    rows.append(("Start-up marks, ms after the process start (median)", marks(r["phases"]),
                 marks(r["phases_floor"]), str(len(r["startup"])), "", "", ""))
    ratio = med(r["pss"]) / med(r["pss_floor"])
    row(f"Memory (PSS of all processes, {SETTLE} s after start-up; Keşfet present, never opened)", spread(r["pss"], "MiB", 1),
        spread(r["pss_floor"], "MiB", 1) + " bare web view", len(r["pss"]), f"{ratio:.2f}×",
        "≤ 1.10×", ratio <= 1.10)
    kinds = lambda memory: ", ".join(f"{kind} {med(sizes):.1f}" for kind, sizes in
                                     sorted(memory.items(), key=lambda item: -med(item[1])))
    rows.append(("Memory by process, MiB (median)", kinds(r["memory"]), kinds(r["memory_floor"]),
                 str(len(r["pss"])), "", "", ""))
    rows.append(("Diagnosis: private memory (USS), which other processes on the machine do not "
                 "change", spread(r["uss"], "MiB", 1), spread(r["uss_floor"], "MiB", 1),
                 str(len(r["uss"])), f"{med(r['uss']) / med(r['uss_floor']):.2f}×", "", ""))
    rows.append(("Diagnosis: both floors in one process (bare web view + idle QMediaPlayer made "
                 "first, as the player does): start-up; PSS; USS", "",
                 spread(r["startup_both"], "ms") + "; " + spread(r["pss_both"], "MiB", 1) + "; " +
                 spread(r["uss_both"], "MiB", 1), str(len(r["pss_both"])),
                 f"Nuvelta ÷ this: {med(r['startup']) / med(r['startup_both']):.2f}×, "
                 f"{med(r['pss']) / med(r['pss_both']):.2f}×, "
                 f"{med(r['uss']) / med(r['uss_both']):.2f}×", "", ""))
    rows.append(("Diagnosis: start-up marks of both floors in one process, media made first / "
                 "made after the view has started loading", marks(r["phases_both"]),
                 marks(r["phases_late"]), str(len(r["startup_late"])),
                 f"these ÷ bare floor: {med(r['startup_both']) / med(r['startup_floor']):.2f}×, "
                 f"{med(r['startup_late']) / med(r['startup_floor']):.2f}×", "", ""))


def sound_row(r, row):
    med = statistics.median
    diff = med(r["sound"]) - med(r["sound_floor"])
    shifted = r.get("shifted_sound") or []
    read = (f"; the program's own reader in {sum(shifted)} of {len(shifted)} runs (its "
            "time-shift file open)") if shifted else ""
    row("First sound after play_station" + read, spread(r["sound"], "ms"),
        spread(r["sound_floor"], "ms") + " QMediaPlayer alone", len(r["sound"]),
        f"{diff:+.0f} ms", "≤ floor + 50 ms", diff <= 50)


def record_rows(r, row, rows, cpu_window):
    med = statistics.median
    share = lambda seconds: [100 * s / cpu_window for s in seconds]  # % of one core
    floor = [a + b for a, b in zip(r["rec_media"], r["rec_tick"])]
    floor_text = (spread(share(floor), "%", 2) + " = QMediaPlayer " +
                  spread(share(r["rec_media"]), "%", 2) + " + web view ticking " +
                  spread(share(r["rec_tick"]), "%", 2))
    ratio = med(r["rec_play"]) / med(floor)
    row(f"CPU while playing through the program's reader, time-shift on ({cpu_window} s, % of "
        f"one core; ICY title every {TITLE_SECONDS} s)", spread(share(r["rec_play"]), "%", 2),
        floor_text, len(r["rec_play"]), f"{ratio:.2f}×", "≤ 1.00×", ratio <= 1.0)
    ratio = med(r["rec_record"]) / med(floor)
    row("CPU while playing and recording (record/start after the first sound; the same floors)",
        spread(share(r["rec_record"]), "%", 2), "the same", len(r["rec_record"]),
        f"{ratio:.2f}×", "≤ 1.05×", ratio <= 1.05)
    rows.append(("Diagnosis: bytes recorded per recording run; titles handed to the page; runs "
                 "with the time-shift file open",
                 spread([b / 1e3 for b in r["rec_bytes"]], "kB") + "; " +
                 spread(r["rec_titles"], "titles") +
                 f"; {sum(r['rec_shifted'])} of {len(r['rec_shifted'])}", "",
                 str(len(r["rec_record"])), "", "", ""))


def buffer_rows(r, row, rows):
    med = statistics.median
    fast, control = r["buffer"], r["buffer_control"]
    growth = lambda runs, kind: [b["growth"][kind] for b in runs]
    rss = med(growth(fast, "rss"))
    row(f"Memory growth of the player process (RSS of the process itself, not the web engine's "
        f"helpers) while paused: 3 s after the first sound, then once its time-shift file has "
        f"held 30 min for {BUFFER_WRAP} s more (the stream sent {FAST_SPEED}× as fast)",
        spread(growth(fast, "rss"), "MiB", 1),
        (spread(growth(control, "rss"), "MiB", 1) + " paused as long on the stream at its own "
         "rate") if control else "", len(fast), f"{rss:+.1f} MiB", "≤ 5 MB", rss <= 5e6 / 2**20)
    for kind, name in (("anon", "anonymous memory (heap, stacks)"), ("pss", "PSS"),
                       ("uss", "USS (private pages)")):
        rows.append((f"Diagnosis: growth of the same process's {name}",
                     spread(growth(fast, kind), "MiB", 1),
                     spread(growth(control, kind), "MiB", 1) if control else "", str(len(fast)),
                     "", "", ""))
    rows.append(("Diagnosis: the process's PSS before → after (median); s from the pause to 30 "
                 "min buffered; the buffer's file at the end; stream connections per run",
                 f"{med(b['before']['pss'] for b in fast):.1f} → "
                 f"{med(b['after']['pss'] for b in fast):.1f} MiB; " +
                 spread([b["full"] for b in fast], "s") + "; " +
                 spread([b["file"] for b in fast], "MB", 1) + "; " +
                 spread([b["connections"] for b in fast], ""),
                 (f"{med(b['before']['pss'] for b in control):.1f} → "
                  f"{med(b['after']['pss'] for b in control):.1f} MiB; file " +
                  spread([b["file"] for b in control], "MB", 1) + "; " +
                  spread([b["connections"] for b in control], "")) if control else "",
                 str(len(fast)), "", "", ""))


def pls_row(r, row):
    med = statistics.median
    diff = med(r["sound_pls"]) - med(r["sound_direct"])
    row("First sound through a PLS naming the stream (loopback)", spread(r["sound_pls"], "ms"),
        spread(r["sound_direct"], "ms") + " the stream itself, same run", len(r["sound_pls"]),
        f"{diff:+.0f} ms", "≤ direct + 100 ms", diff <= 100)


def drop_rows(r, row, rows):
    med = statistics.median
    after = med(r["drop"])
    row(f"From a drop (server closes after {DROP_AFTER} s) to sound again, first try",
        spread(r["drop"], "ms"), "", len(r["drop"]), f"{after:.0f} ms", "≤ 1500 ms",
        after <= 1500)
    rows.append(("Diagnosis: of it, sound still coming after the close (what was buffered), "
                 f"until the silence (at least {QUIET_GAP * 1000:.0f} ms) began",
                 spread(r["drop_buffered"], "ms"), "", str(len(r["drop_buffered"])), "", "", ""))
    gaps = [after - before for after, before in zip(r["drop"], r["drop_buffered"])]
    rows.append(("Diagnosis: of it, that silence to sound again (the wait before the try, the "
                 "reopening)", spread(gaps, "ms"), "", str(len(gaps)), "", "", ""))


def budget_rows(r, row, rows):
    requests, seconds = r["budget_requests"][0], r["budget_seconds"][0]
    stopped = r["budget_stopped"][0]
    holds = (stopped and requests <= BUDGET_TARGET_REQUESTS and
             seconds <= BUDGET_TARGET_SECONDS)
    row("A self-naming playlist (each answer names the same path with a new token): requests "
        "until the player stops asking; the play to the last of them",
        f"{requests} requests; {seconds:.1f} s" + ("" if stopped else
                                                   " (still asking at the runner's limit: "
                                                   f"{BUDGET_REQUESTS} requests, {BUDGET_LIMIT} s)"),
        "", 1, f"{requests} requests, {seconds:.1f} s",
        f"≤ {BUDGET_TARGET_REQUESTS} requests within {BUDGET_TARGET_SECONDS} s", holds)
    state = r["budget_state"][0]
    if state is not None:
        rows.append(("Diagnosis: the play to the program's last setStreamState call (the state "
                     "line's last change)", f"{state:.1f} s", "", "1", "", "", ""))


def directory_rows(r, row, rows):
    med = statistics.median
    trip = med(r["directory"])
    row(f"Directory search, Enter in Keşfet to {DIRECTORY_RESULTS} results drawn (loopback "
        "HTTPS)", spread(r["directory"], "ms"), "", len(r["directory"]), f"{trip:.0f} ms",
        "≤ 150 ms", trip <= 150)
    rows.append(("Diagnosis: the program's share (Enter to the setDirectoryResults call handed "
                 "over: request, answer read, encoded)", spread(r["directory_program"], "ms"), "",
                 str(len(r["directory_program"])), "", "", ""))


def background_rows(r, row, rows):
    med = statistics.median
    ratio = med(r["background_hidden"]) / med(r["background_visible"])
    row("Memory while playing with the window closed (PSS of all processes, the page let go; "
        f"{SETTLE} s after ✕)", spread(r["background_hidden"], "MiB", 1),
        spread(r["background_visible"], "MiB", 1) + " the window shown, playing",
        len(r["background_hidden"]), f"{ratio:.2f}×", "≤ 0.40×", ratio <= 0.40)
    show = med(r["background_show"])
    row("Showing the window again to its page drawn, playing, in its state",
        spread(r["background_show"], "ms"), "", len(r["background_show"]), f"{show:.0f} ms",
        "≤ 500 ms", show <= 500)
    kinds = {}
    for sample in r["background_kinds"]:
        for kind, size in sample.items():
            kinds.setdefault(kind, []).append(size)
    rows.append(("Diagnosis: the processes left while the window is closed, PSS in MiB (median)",
                 ", ".join(f"{kind} {med(sizes):.1f}" for kind, sizes in
                           sorted(kinds.items(), key=lambda item: -med(item[1]))), "",
                 str(len(r["background_kinds"])), "", "", ""))


def soak_row(r, row):
    samples = r["soak"][1:]  # from the end of the first minute, when start-up has settled
    growth = trend(samples)
    row(f"Memory growth over minutes 1–{len(r['soak']) - 1} of play, title changing every "
        f"{TITLE_SECONDS} s (PSS trend; {r['soak_titles'][0]} titles shown)",
        f"{samples[0]:.1f} → {samples[-1]:.1f} MB", "", 1, f"{growth:+.1f} MB", "≤ 5 MB",
        growth <= 5)


def play_row(r, row, rows, cpu_window):
    med = statistics.median
    share = lambda seconds: [100 * s / cpu_window for s in seconds]  # % of one core
    play_floor = [a + b for a, b in zip(r["cpu_media"], r["cpu_tick"])]
    ratio = med(r["cpu_play"]) / med(play_floor)
    row(f"CPU while playing ({cpu_window} s, % of one core; ICY title changing every "
        f"{TITLE_SECONDS} s, read on each tick)", spread(share(r["cpu_play"]), "%", 2),
        spread(share(play_floor), "%", 2) + " = QMediaPlayer " + spread(share(r["cpu_media"]), "%", 2)
        + " + web view ticking " + spread(share(r["cpu_tick"]), "%", 2), len(r["cpu_play"]),
        f"{ratio:.2f}×", "≤ 1.00×", ratio <= 1.0)
    rows.append(("Diagnosis: both floors in one process, playing and ticking", "",
                 spread(share(r["cpu_both"]), "%", 2), str(len(r["cpu_both"])),
                 f"{med(r['cpu_play']) / med(r['cpu_both']):.2f}×", "", ""))
    if r.get("titles_play"):  # that the titles were read and shown while it was measured
        rows.append(("Diagnosis: titles handed to the page (setNowPlaying) per playing run",
                     spread(r["titles_play"], "titles"), "", str(len(r["titles_play"])), "", "", ""))


def idle_row(r, row, cpu_window):
    med = statistics.median
    share = lambda seconds: [100 * s / cpu_window for s in seconds]  # % of one core
    diff = med(share(r["cpu_idle"])) - med(share(r["cpu_idle_floor"]))
    row(f"Idle CPU ({cpu_window} s, % of one core)", spread(share(r["cpu_idle"]), "%", 2),
        spread(share(r["cpu_idle_floor"]), "%", 2) + " bare web view", len(r["cpu_idle"]),
        f"{diff:+.2f} points", "≤ floor + 0.1 point", diff <= 0.1)


def scale_rows(r, row, rows):
    med = statistics.median
    ratio = med(r["startup_10000"]) / med(r["startup_11"])
    row("Start-up with 10,000 stations", spread(r["startup_10000"], "ms"),
        spread(r["startup_11"], "ms") + " with 11 stations", len(r["startup_10000"]),
        f"{ratio:.2f}×", "≤ 1.25×", ratio <= 1.25)
    toggle = med(r["toggle_10000"])
    row("Favourite toggle, save to page shown, 10,000 stations", spread(r["toggle_10000"], "ms"),
        spread(r["toggle_11"], "ms") + " with 11 stations", len(r["toggle_10000"]),
        f"{toggle:.0f} ms", "≤ 100 ms", toggle <= 100)
    rows.append(("Diagnosis: the program's share of the toggle (key press to the loadStations "
                 "call handed over: save, markup, encoding)", spread(r["toggle_program_10000"], "ms"),
                 spread(r["toggle_program_11"], "ms") + " with 11 stations",
                 str(len(r["toggle_program_10000"])), "", "", ""))


MICRO_SIZES = (11, 1000, 10000, 100000)  # the station counts of the main micro table


def micro_runs(path):
    """family → count → the repetitions' runs."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    by_name = {}
    for run in runs:
        if run.get("run_type") != "iteration" or "stations" not in run:
            continue
        family, count = run["run_name"].rsplit("/", 1)
        by_name.setdefault(family.replace("BM_", "").replace("FileBench/", ""), {}) \
            .setdefault(int(count), []).append(run)
    return by_name


def other_micro_rows(path):
    """The micro benchmarks measured at other sizes than the station lists (the directory's
    answer, by its results), one row per size."""
    rows = []
    for family, sizes in micro_runs(path).items():
        if tuple(sorted(sizes)) == MICRO_SIZES:
            continue
        for count in sorted(sizes):
            times = [run["cpu_time"] for run in sizes[count]]
            rates = [run["bytes_per_second"] / 1e6 for run in sizes[count]]
            rows.append((family, f"{count:,}", f"{statistics.median(times):,.1f} µs",
                         f"{statistics.median(rates):,.0f} MB/s", str(len(times))))
    return rows


def micro_rows(path):
    rows = []
    for family, sizes in micro_runs(path).items():
        if tuple(sorted(sizes)) != MICRO_SIZES:
            continue
        cells, per_station = [], {}
        for count in sorted(sizes):
            times = [run["cpu_time"] for run in sizes[count]]  # µs
            rates = [run["bytes_per_second"] / 1e6 for run in sizes[count]]
            per_station[count] = statistics.median(times) / count
            cells.append(f"{statistics.median(times):,.1f} µs, {statistics.median(rates):,.0f} MB/s")
        linear = per_station[max(per_station)] / per_station[1000] if 1000 in per_station else 0
        rate_100k = [run["bytes_per_second"] / 1e6 for run in sizes.get(100000, [])]
        rows.append((family, *cells, f"{min(rate_100k):,.0f}–{max(rate_100k):,.0f} MB/s",
                     f"{linear:.2f}", str(len(sizes.get(100000, [])))))
    return rows


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) / 2**20
    try:
        with open("/etc/debian_version") as f:
            debian = "Debian " + f.read().strip()
    except OSError:
        debian = platform.platform()
    return f"{model}, {os.cpu_count()} cores, {mem:.0f} GiB, {debian}, Linux {platform.release()}"


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build directory, e.g. build/release")
    parser.add_argument("--quick", action="store_true",
                        help="two rounds and 10-s CPU windows, to try the bench out")
    parser.add_argument("--out", help="where to write the BENCHMARKS.md rows")
    parser.add_argument("--skip-micro", action="store_true")
    parser.add_argument("--skip-whole", action="store_true")
    parser.add_argument("--rounds", type=int, help="measured rounds of the quick figures")
    parser.add_argument("--cpu-rounds", type=int, help="measured rounds of the CPU figures")
    parser.add_argument("--cpu-seconds", type=int, help="length of a CPU window")
    parser.add_argument("--bundle", help="a directory with another ui.html to measure")
    parser.add_argument("--from-json", help="only format the figures of an earlier run")
    parser.add_argument("--soak-minutes", type=int, help="length of the soak (30; quick: 3)")
    parser.add_argument("--only", default=",".join(DEFAULT_PHASES),
                        help="whole-program phases to run, of " + ",".join(ALL_PHASES) +
                        " (all but soak unless named)")
    args = parser.parse_args()
    out = args.out or os.path.join(os.path.abspath(args.build), "bench", "results.md")

    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = load()
    say(f"machine: {machine()}; load average {load_before}")
    sections = []

    if not args.skip_micro:
        say("micro benchmarks")
        micro_json = os.path.join(os.path.abspath(args.build), "bench", "micro.json")
        subprocess.run([os.path.join(args.build, "bench", "nuvelta_bench_micro"),
                        "--benchmark_repetitions=" + ("2" if args.quick else "5"),
                        "--benchmark_min_time=0.1", "--benchmark_out_format=json",
                        "--benchmark_out=" + micro_json], check=True, stdout=subprocess.DEVNULL)
        sections.append("### Micro benchmarks (CPU time, median of the repetitions)\n\n" + table(
            ("Code", "11 stations", "1,000", "10,000", "100,000", "100,000: min–max rate",
             "Cost per station, 100,000 ÷ 1,000", "Repetitions"), micro_rows(micro_json)))
        others = other_micro_rows(micro_json)
        if others:
            sections.append("Other sizes (the directory's answer: its results read and turned "
                            "into the page's list):\n\n" + table(
                                ("Code", "Size", "CPU time", "Rate", "Repetitions"), others))

    if not args.skip_whole:
        if args.from_json:
            with open(args.from_json) as f:
                results = json.load(f)
            cpu_window = results["cpu_window"]
        else:
            unknown = set(args.only.split(",")) - set(ALL_PHASES)
            if unknown:
                parser.error("unknown phases: " + ",".join(sorted(unknown)))
            bench = Bench(args.build, args.quick, args.rounds, args.cpu_rounds, args.cpu_seconds,
                          args.bundle and os.path.abspath(args.bundle), args.soak_minutes)
            try:
                results = bench.run(args.only.split(","))
            finally:
                bench.close()
            cpu_window = results["cpu_window"] = bench.cpu_window
            with open(out + ".json", "w") as f:  # first, so that no figure is lost
                json.dump(results, f, indent=1)
        sections.append("### Whole program against its floors (median, min–max)\n\n" + table(
            ("Figure", "Nuvelta", "Floor", "Runs", "Ratio", "Target", "Holds"),
            whole_program_rows(results, cpu_window)))

    ended = datetime.datetime.now(datetime.timezone.utc)
    heading = (f"Run of {started:%Y-%m-%d %H:%M}–{ended:%H:%M} UTC on {machine()}; load average "
               f"(1, 5, 15 min) {load_before} at the start, {load()} at the end; "
               f"`scripts/bench.sh{' --quick' if args.quick else ''}`.")
    if not args.skip_whole and results.get("lost"):
        heading += f" {results['lost']} measurements were lost (see the log above)."
    text = heading + "\n\n" + "\n\n".join(sections) + "\n"
    with open(out, "w") as f:
        f.write(text)
    print("\n" + text)
    say(f"rows written to {out}")


if __name__ == "__main__":
    main()
