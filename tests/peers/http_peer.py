#!/usr/bin/python3
"""HTTP(S) server for the transfer tests, on 127.0.0.1 and a port of the
system's choice. Prints "PORT <n>" on its standard output once it listens.

Serves the files below --root. A query string scripts the answer:
  status=N    answer status N with a short body; with reason=TEXT that text
              as its reason phrase, with location=URL a Location header
  cut=N       announce the whole length but send N bytes, then close
  stall=MS    send half of the body, pause MS milliseconds, send the rest
  drip=MS     send the body in 16 pieces with MS milliseconds between them
  hold=MS     wait MS milliseconds before answering at all (HEAD or GET)
Every request is appended to --requests-log as one line:
  METHOD PATH auth=<yes|no> via=<Via header or ->
(the credentials themselves are never written).
With --keep-alive the server speaks HTTP/1.1 and keeps a connection open for
the next request, as most servers do, and each logged line ends with
" conn=<n>", the number of the connection it came on (1, 2, ...); without it
every answer closes its connection (HTTP/1.0)."""

import argparse
import base64
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--cert", help="certificate chain (PEM); with --key, serve HTTPS")
    p.add_argument("--key")
    p.add_argument("--auth", help="user:password required as Basic credentials")
    p.add_argument("--requests-log")
    p.add_argument("--keep-alive", action="store_true", help="HTTP/1.1 with persistent connections")
    return p.parse_args()


ARGS = parse_args()
LOG_LOCK = threading.Lock()
CONNECTIONS = [0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "TestPeer/1"

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        super().setup()
        with LOG_LOCK:
            CONNECTIONS[0] += 1
            self.connection_number = CONNECTIONS[0]

    def record(self):
        if not ARGS.requests_log:
            return
        auth = "yes" if self.headers.get("Authorization") else "no"
        via = self.headers.get("Via") or "-"
        conn = " conn=%d" % self.connection_number if ARGS.keep_alive else ""
        with LOG_LOCK, open(ARGS.requests_log, "a") as f:
            f.write("%s %s auth=%s via=%s%s\n" % (self.command, self.path, auth, via, conn))

    def authorised(self):
        if not ARGS.auth:
            return True
        expected = "Basic " + base64.b64encode(ARGS.auth.encode()).decode()
        return self.headers.get("Authorization") == expected

    def simple(self, status, body=b"", reason=None, location=None):
        self.send_response(status, reason)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.answer()

    def do_GET(self):
        self.answer()

    def answer(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if "hold" in query:
            time.sleep(int(query["hold"]) / 1000.0)
        if not self.authorised():
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="test"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "status" in query:
            self.simple(int(query["status"]), b"scripted answer\n", query.get("reason"), query.get("location"))
            return
        rel = urllib.parse.unquote(url.path).lstrip("/")
        path = os.path.realpath(os.path.join(ARGS.root, rel))
        if not path.startswith(os.path.realpath(ARGS.root) + os.sep) or not os.path.isfile(path):
            self.simple(404, b"not found\n")
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        with open(path, "rb") as f:
            if "cut" in query:
                self.wfile.write(f.read(int(query["cut"])))
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
            elif "stall" in query:
                self.wfile.write(f.read(size // 2))
                self.wfile.flush()
                time.sleep(int(query["stall"]) / 1000.0)
                self.wfile.write(f.read())
            elif "drip" in query:
                piece = max(1, (size + 15) // 16)
                while True:
                    data = f.read(piece)
                    if not data:
                        break
                    self.wfile.write(data)
                    self.wfile.flush()
                    time.sleep(int(query["drip"]) / 1000.0)
            elif isinstance(self.connection, ssl.SSLSocket):
                while True:
                    data = f.read(1 << 20)
                    if not data:
                        break
                    self.wfile.write(data)
            else:
                self.wfile.flush()
                self.connection.sendfile(f)


def main():
    if ARGS.keep_alive:
        Handler.protocol_version = "HTTP/1.1"
        # As servers that keep connections do: the last piece of an answer
        # leaves at once instead of waiting for the client's acknowledgement.
        Handler.disable_nagle_algorithm = True
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if ARGS.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
