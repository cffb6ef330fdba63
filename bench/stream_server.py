#!/usr/bin/env python3
"""A loopback radio stream for the benchmarks: loops the frames of an MP3 file at the file's own
bitrate over HTTP, after a one-second burst on connect, as radio servers do. Prints the port
it listens on (127.0.0.1 only), then serves until it is ended.

- Every stream answer names its bitrate (`icy-br`), as Icecast does.
- A client that asks `Icy-MetaData: 1` gets ICY metadata blocks every 16,000 bytes, whose
  StreamTitle changes every TITLE_SECONDS (10 s unless given).
- `/liste.pls` is a PLS playlist naming `/canli.mp3` of this server.
- A `?drop=N` on the stream's path closes each connection N seconds after it opened; every
  close is printed as `dropped <CLOCK_MONOTONIC ns>`, so the runner can time from it.
- A `?fast=N` on the stream's path sends N times as fast as the bitrate (28.8 MB, half an hour
  at 128 kbit/s, in 45 s at N=40), to fill a time-shift buffer without waiting for it; each
  further MB of audio sent is printed as `sent <CLOCK_MONOTONIC ns> <audio bytes>`.
- Every stream connection is printed as `opened <CLOCK_MONOTONIC ns>` when it is answered.
- `/self.m3u?t=N` is an M3U naming this same path again with the next token, `?t=N+1`, for
  ever: a station that never yields a stream. Every request to it is printed as
  `requested <CLOCK_MONOTONIC ns>`, so the runner can count them and time the last.

Usage: stream_server.py FILE.mp3 [TITLE_SECONDS [artist]]; with `artist` the titles read
`Sanatçı N - Şarkı N`, an artist and a title as stations send them.
"""
import http.server
import socketserver
import sys
import threading
import time
import urllib.parse

BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]  # MPEG-1 layer III
RATES = [44100, 48000, 32000]
BURST_SECONDS = 1.0
META_INTERVAL = 16000  # audio bytes between metadata blocks, as Icecast uses
PRINT_LOCK = threading.Lock()


def mp3_frames(data):
    """The audio frames of an MPEG-1 layer III file, without ID3 tags or a Xing/Info frame."""
    if data[:3] == b"ID3":
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        data = data[10 + size:]
    frames, pos, rate = [], 0, None
    while pos + 4 <= len(data):
        b1, b2, b3 = data[pos + 1], data[pos + 2], data[pos + 3]
        if data[pos] != 0xFF or (b1 & 0xFE) != 0xFA:  # sync, MPEG-1, layer III
            pos += 1
            continue
        bitrate, rate_index = BITRATES[b2 >> 4] if (b2 >> 4) < 15 else 0, (b2 >> 2) & 3
        if bitrate == 0 or rate_index == 3:
            pos += 1
            continue
        rate = RATES[rate_index]
        length = 144000 * bitrate // rate + ((b2 >> 1) & 1)
        frame = data[pos:pos + length]
        if b"Xing" not in frame[:64] and b"Info" not in frame[:64]:
            frames.append(frame)
        pos += length
    if not frames:
        sys.exit("no MPEG-1 layer III frames in the file")
    return frames, 1152 / rate


def metadata_block(title):
    """One ICY metadata block: its length in 16-byte units, then the padded text."""
    text = f"StreamTitle='{title}';".encode()
    units = (len(text) + 15) // 16
    return bytes([units]) + text.ljust(units * 16, b"\0")


class Stream(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        if target.path == "/liste.pls":
            return self.playlist()
        query = urllib.parse.parse_qs(target.query)
        if target.path == "/self.m3u":
            return self.self_naming(query)
        drop_after = float(query["drop"][0]) if "drop" in query else None
        try:
            speed = min(1000.0, max(1.0, float(query.get("fast", ["1"])[0])))
        except ValueError:
            speed = 1.0
        icy = self.headers.get("Icy-MetaData", "").strip() == "1"
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("icy-name", "Nuvelta bench")
        self.send_header("icy-br", str(self.server.kbps))  # as Icecast names an MP3 mount's rate
        if icy:
            self.send_header("icy-metaint", str(META_INTERVAL))
        self.end_headers()
        with PRINT_LOCK:
            print(f"opened {time.monotonic_ns()}", flush=True)
        opened = time.monotonic()
        sent = 0
        to_meta = META_INTERVAL
        title = None  # the title last sent on this connection
        audio_bytes, told_bytes = 0, 0
        try:
            while drop_after is None or time.monotonic() - opened < drop_after:
                due = opened + (sent * self.server.frame_seconds - BURST_SECONDS) / speed
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                frame = self.server.frames[sent % len(self.server.frames)]
                while icy and len(frame) >= to_meta:
                    # As Icecast does: the title when it changed, else an empty block.
                    title, told = self.server.title(), title
                    block = metadata_block(title) if title != told else b"\0"
                    self.wfile.write(frame[:to_meta] + block)
                    frame, to_meta = frame[to_meta:], META_INTERVAL
                audio_bytes += len(self.server.frames[sent % len(self.server.frames)])
                self.wfile.write(frame)
                to_meta -= len(frame) if icy else 0
                sent += 1
                if speed > 1 and audio_bytes - told_bytes >= 1_000_000:
                    told_bytes = audio_bytes
                    with PRINT_LOCK:
                        print(f"sent {time.monotonic_ns()} {audio_bytes}", flush=True)
            self.wfile.flush()
            self.connection.shutdown(2)  # the drop: at once, not when the handler has unwound
            with PRINT_LOCK:
                print(f"dropped {time.monotonic_ns()}", flush=True)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def playlist(self):
        host, port = self.server.server_address
        body = (f"[playlist]\r\nNumberOfEntries=1\r\nFile1=http://{host}:{port}/canli.mp3\r\n"
                "Title1=Nuvelta bench\r\nLength1=-1\r\nVersion=2\r\n").encode()
        self.send_response(200)
        self.send_header("Content-Type", "audio/x-scpls")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def self_naming(self, query):
        with PRINT_LOCK:
            print(f"requested {time.monotonic_ns()}", flush=True)
        token = query.get("t", ["0"])[0]
        token = int(token[:9]) if token[:9].isdigit() else 0
        host, port = self.server.server_address
        body = f"http://{host}:{port}/self.m3u?t={token + 1}\n".encode()
        self.send_response(200)
        self.send_header("Content-Type", "audio/x-mpegurl")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def title(self):
        # Turkish letters, as the stations send them, in UTF-8.
        n = int((time.monotonic() - self.started) // self.title_seconds) + 1
        return f"Sanatçı {n} - Şarkı {n}" if self.artist else f"Şarkı {n}"


def main():
    with open(sys.argv[1], "rb") as f:
        frames, frame_seconds = mp3_frames(f.read())
    server = Server(("127.0.0.1", 0), Stream)
    server.frames, server.frame_seconds = frames, frame_seconds
    server.kbps = BITRATES[frames[0][2] >> 4]
    server.title_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    server.artist = len(sys.argv) > 3 and sys.argv[3] == "artist"
    server.started = time.monotonic()
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
