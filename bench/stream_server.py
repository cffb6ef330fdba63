#!/usr/bin/env python3
"""A loopback radio stream for the benchmarks: loops the frames of an MP3 file at the file's own
bitrate over HTTP, after a one-second burst on connect, as radio servers do. Prints the port
it listens on (127.0.0.1 only), then serves until it is ended.

Usage: stream_server.py FILE.mp3
"""
import http.server
import socketserver
import sys
import time

BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]  # MPEG-1 layer III
RATES = [44100, 48000, 32000]
BURST_SECONDS = 1.0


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


class Stream(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("icy-name", "Nuvelta bench")
        self.end_headers()
        start = time.monotonic() - BURST_SECONDS
        sent = 0
        try:
            while True:
                due = start + sent * self.server.frame_seconds
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                self.wfile.write(self.server.frames[sent % len(self.server.frames)])
                sent += 1
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    with open(sys.argv[1], "rb") as f:
        frames, frame_seconds = mp3_frames(f.read())
    server = Server(("127.0.0.1", 0), Stream)
    server.frames, server.frame_seconds = frames, frame_seconds
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
