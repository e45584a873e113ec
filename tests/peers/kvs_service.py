#!/usr/bin/python3
"""A stand-in for one host of the file-distribution service, for tests.

Usage: kvs_service.py SCENARIO_JSON REQUEST_LOG

Listens on 127.0.0.1 with a port chosen by the system and prints that port on
its first output line. The scenario file is read again for every request, so a
test can start several hosts first and then point them at each other. Every
request is appended to REQUEST_LOG as one JSON line (method, path, query,
authorization header, form fields).

Scenario keys (all optional):
  client_id, username, password, grant_type  what the login accepts
  token                                      the token the login hands out
  login_status                               force this status on the login
  params                                     object sent at /misc/params
  params_status                              force this status on /misc/params
  files: { NAME: {
      not_ready        location answers with isFile false before the ready one
      waiting_url      "url" of those answers (a parent host's, for example)
      location_status  fileLocation.status of those answers (default null)
      patch_status     patchResponse.status of those answers (default null)
      ready_url        "url" of the ready answer (default: this host's download)
      content          path of the file served as NAME
      truncate_to      send only this many bytes of it, announcing all of them
      raw_location     send this text as every location reply, as it is
      chunked          with raw_location: send it without a length, in
                       chunks of 64 KiB
      stall_seconds    send half of the file's bytes, then nothing for this
                       many seconds, then the rest
      trickle_seconds  send the ready location reply one byte at a time,
                       this many seconds apart
  } }
Unknown names are never ready.
"""
import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCENARIO_PATH = sys.argv[1]
LOG_PATH = sys.argv[2]
lock = threading.Lock()
location_counts = {}


def scenario():
    with open(SCENARIO_PATH, encoding="utf-8") as f:
        return json.load(f)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep the test output clean
        pass

    def record(self, form=None):
        entry = {
            "method": self.command,
            "path": urllib.parse.urlsplit(self.path).path,
            "query": urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query),
            "authorization": self.headers.get("Authorization"),
            "form": form,
        }
        with lock:
            with open(LOG_PATH, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def reply(self, status, body, content_type="application/json", length=None):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data) if length is None else length))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def reply_chunked(self, status, data):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        try:
            for i in range(0, len(data), 65536):
                chunk = data[i:i + 65536]
                self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            self.close_connection = True

    def reply_json(self, status, obj):
        self.reply(status, json.dumps(obj))

    def authorised(self, sc):
        return self.headers.get("Authorization") == "Bearer " + sc.get("token", "")

    def do_POST(self):
        sc = scenario()
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode("utf-8")
        form = {k: v[0] for k, v in urllib.parse.parse_qs(raw, keep_blank_values=True).items()}
        self.record(form)
        if urllib.parse.urlsplit(self.path).path != "/oauth/token":
            return self.reply_json(404, {"error": "not found"})
        if "login_status" in sc:
            return self.reply_json(sc["login_status"], {"error": "forced"})
        wanted = {k: sc.get(k, "") for k in ("client_id", "username", "password", "grant_type")}
        if form != wanted:
            return self.reply_json(401, {"error": "invalid_grant"})
        self.reply_json(200, {"access_token": sc.get("token", ""), "token_type": "bearer"})

    def do_GET(self):
        sc = scenario()
        self.record()
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query)
        if parts.path == "/misc/params":
            return self.reply_json(sc.get("params_status", 200), sc.get("params", {}))
        if parts.path != "/file/downloadFile" or "fileName" not in query:
            return self.reply_json(404, {"error": "not found"})
        if not self.authorised(sc):
            return self.reply_json(401, {"error": "unauthorized"})
        name = query["fileName"][0]
        entry = sc.get("files", {}).get(name)
        if "download" in query:
            return self.download(entry)
        with lock:
            count = location_counts.get(name, 0)
            location_counts[name] = count + 1
        if entry is not None and "raw_location" in entry:
            if entry.get("chunked"):
                return self.reply_chunked(200, entry["raw_location"].encode("utf-8"))
            return self.reply(200, entry["raw_location"])
        if entry is None:
            return self.reply_json(200, {"fileLocation": {"isFile": False, "url": "", "status": "NOT_FOUND"},
                                         "patchResponse": {"status": "FILE_DOES_NOT_EXISTS"}})
        if count < entry.get("not_ready", 0):
            return self.reply_json(200, {
                "fileLocation": {"isFile": False, "url": entry.get("waiting_url", ""),
                                 "status": entry.get("location_status")},
                "patchResponse": {"status": entry.get("patch_status")}})
        port = self.server.server_address[1]
        url = entry.get("ready_url",
                       "http://127.0.0.1:%d/file/downloadFile?fileName=%s&download=1"
                       % (port, urllib.parse.quote(name)))
        if "trickle_seconds" in entry:
            return self.trickle(json.dumps({"fileLocation": {"isFile": True, "url": url}}).encode("utf-8"),
                                entry["trickle_seconds"])
        self.reply_json(200, {"fileLocation": {"isFile": True, "url": url}})

    def trickle(self, data, seconds):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(seconds)
        except OSError:
            pass

    def download(self, entry):
        if entry is None or "content" not in entry:
            return self.reply_json(404, {"error": "no such file"})
        with open(entry["content"], "rb") as f:
            data = f.read()
        if "truncate_to" in entry:
            self.reply(200, data[:entry["truncate_to"]], "application/octet-stream", length=len(data))
            self.close_connection = True
            return
        if "stall_seconds" in entry:
            self.close_connection = True
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                time.sleep(entry["stall_seconds"])
                self.wfile.write(data[len(data) // 2:])
            except OSError:
                pass
            return
        self.reply(200, data, "application/octet-stream")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
