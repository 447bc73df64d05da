#!/usr/bin/env python3
"""The HTTP peer of the plugin tests: listens on 127.0.0.1, or on the address given as its
argument (port chosen by the system, printed as the first line) and answers a few routes that
show what a client does:

  /status/<n>        status n, body "status <n>"
  /echo              JSON of the request: method, path, headers, body
  /redirect/<n>      n redirects (302) ending at /echo
  /redirect-to?<url> one redirect (302) to the given address
  /gzip/<n>          n zero bytes, sent gzip-compressed (Content-Encoding: gzip)
  /bytes/<n>         n deterministic bytes (i % 251) with Content-Length
  /stream            a long body in 64 KiB pieces; /stats tells how much was written
  /truncated         announces 100000 bytes, sends 5000 and closes
  /slow/<n>          n bytes, one 1 KiB piece every 50 ms
  /stats             JSON {streamWritten, streamEnded}
"""
import gzip
import json
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

stats = {"streamWritten": 0, "streamEnded": False}
lock = threading.Lock()


def pattern(n):
    return bytes(i % 251 for i in range(n))


def gzip_zeros(n):
    """n zero bytes gzip-compressed, built from one compressed mebibyte repeated: compressing
    hundreds of MiB at once takes a loaded machine longer than a test waits for an answer."""
    mib = 1 << 20
    if n <= 4 * mib:
        return gzip.compress(bytes(n), 9)
    block = bytes(mib)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    # After a full flush the compressor starts afresh, so the same input gives the same bytes.
    repeated = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
    whole, rest = divmod(n, mib)
    deflated = repeated * whole + c.compress(bytes(rest)) + c.flush()
    crc = 0
    for _ in range(whole):
        crc = zlib.crc32(block, crc)
    crc = zlib.crc32(bytes(rest), crc)
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"
    return header + deflated + struct.pack("<II", crc, n & 0xFFFFFFFF)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, ctype="text/plain"):
        self.send_response(status)
        if status in (204, 304):
            self.end_headers()
            return
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        # A proxied request names the whole URL: answer for its path, and tell it in /echo.
        self.proxied = not self.path.startswith("/")
        if self.proxied:
            self.requested = self.path
            self.path = "/" + self.path.split("://", 1)[1].split("/", 1)[1]
        parts = self.path.split("/")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if parts[1] == "status":
            n = int(parts[2])
            self.send_body(n, f"status {n}".encode())
        elif parts[1] == "echo":
            self.send_body(200, json.dumps({
                "method": self.command, "path": self.path,
                "proxiedUrl": self.requested if self.proxied else None,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("latin-1")}).encode(), "application/json")
        elif parts[1] == "redirect":
            n = int(parts[2])
            self.send_response(302)
            self.send_header("Location", f"/redirect/{n - 1}" if n > 1 else "/echo")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts[1].startswith("redirect-to?"):
            self.send_response(302)
            self.send_header("Location", self.path.split("?", 1)[1])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts[1] == "gzip":
            packed = gzip_zeros(int(parts[2]))
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(packed)))
            self.end_headers()
            try:
                self.wfile.write(packed)
            except OSError:
                pass
        elif parts[1] == "bytes":
            self.send_body(200, pattern(int(parts[2])), "application/octet-stream")
        elif parts[1] == "stream":
            total = 256 * 65536
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(total))
            self.end_headers()
            piece = pattern(65536)
            with lock:
                stats["streamWritten"] = 0
                stats["streamEnded"] = False
            try:
                for _ in range(256):
                    self.wfile.write(piece)
                    self.wfile.flush()
                    with lock:
                        stats["streamWritten"] += len(piece)
            except OSError:
                pass
            with lock:
                stats["streamEnded"] = True
            self.close_connection = True
        elif parts[1] == "truncated":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(pattern(5000))
            self.wfile.flush()
            self.close_connection = True
        elif parts[1] == "slow":
            n = int(parts[2])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            data = pattern(n)
            try:
                for i in range(0, n, 1024):
                    self.wfile.write(data[i:i + 1024])
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
        elif parts[1] == "stats":
            with lock:
                self.send_body(200, json.dumps(stats).encode(), "application/json")
        else:
            self.send_body(404, b"not found")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = handle_any


server = ThreadingHTTPServer((sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
