#!/usr/bin/env python3
"""A loopback station directory for the benchmarks, over HTTPS: answers a station search with
RESULTS stations in the directory's own shape (their names begin with the query's `name`, so
the runner can tell one answer from the next) and the click endpoint as the directory does.
Makes its own authority and certificate for 127.0.0.1 with the openssl command in DIR, then
prints `port <port> <authority.pem>` and serves until it is ended.

Usage: directory_server.py DIR
"""
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import urllib.parse
import uuid

RESULTS = 100
TAGS = ["pop,türkçe pop", "türkü,halk", "haber,news", "arabesk", "rock,alternative", "jazz"]


def certificates(path):
    """An authority, and a certificate for 127.0.0.1 that it signs."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=path, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
            "ca.pem", "-days", "2", "-subj", "/CN=Nuvelta bench authority")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
            "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(path, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    return os.path.join(path, "ca.pem"), os.path.join(path, "server.pem"), \
        os.path.join(path, "server.key")


def station(query, i):
    uid = str(uuid.uuid5(uuid.NAMESPACE_URL, f"nuvelta-bench-{i}"))
    address = f"http://radyo{i}.example/canli"
    return {"changeuuid": uid, "stationuuid": uid, "name": f"{query} {i + 1}", "url": address,
            "url_resolved": address, "homepage": f"https://radyo{i}.example/",
            "favicon": f"https://radyo{i}.example/icon.png", "tags": TAGS[i % len(TAGS)],
            "country": "Türkiye", "countrycode": "TR", "state": "", "language": "turkish",
            "votes": 5000 - i, "codec": "MP3" if i % 3 else "AAC", "bitrate": 128,
            "hls": 0, "lastcheckok": 1, "clickcount": 40, "clicktrend": 1}


class Directory(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        if target.path == "/json/stations/search":
            query = urllib.parse.parse_qs(target.query).get("name", ["Radyo"])[0]
            body = json.dumps([station(query, i) for i in range(RESULTS)]).encode()
        elif target.path.startswith("/json/url/"):
            body = b'{"ok":true,"message":"retrieved station url"}'
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    authority, cert, key = certificates(sys.argv[1])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Directory)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"port {server.server_address[1]} {authority}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
