#!/usr/bin/python3
"""Application server for the tests: speaks the block protocol over TCP or
HTTP(S) on 127.0.0.1 and a port of the system's choice, and prints
"PORT <n>" once it listens.

Written from the wire layout alone:
  block  = Int32 action word (0xDAnn call, 0xDBnn result), Int32 data length,
           then the values one after another (all little-endian)
  value  = Int32 type code + payload; 0x4000 alone = variant marker followed
           by a whole value; bit 0x4000 = by reference; bit 0x2000 = array
  string = Int32 count of UTF-16 units + the units (UTF-16LE)
  array  = code, dims, lows, highs, then an Int32 byte count and the raw
           elements for the simple kinds, or one value per element
  calls  = 0x02 invoke (index, dispid, kind, want-result, argc, namedc,
           named ids, arguments), 0x03 id of a name (index, name),
           0x04 create (name), 0x05 free (index), 0x12 server list

A JSON script (--script) describes the objects:
  {"create": {"<name or GUID>": "<class>"},
   "create_error": "<text>"             (optional: error block for create)
   "app_servers": ["a", "b"],
   "classes": {"<class>": {"<method>": ANSWER, ...}},
   "redirects": {"<path>": {"status": N, "location": "<URL or path>"}}}
                 (HTTP, optional: requests for that path get that status and
                 Location alone; with redirects every GET is logged as
                 {"get": "<path>"})
ANSWER (a method missing from its class is an unknown name):
  "result": VALUE         the result, when the call wants one
  "byref": [VALUE, ...]   values of the by-reference arguments, in wire order
                          (absent: the received values go back unchanged)
  "hresult": N, "error_code": N, "description": "..."
  "error_block": "text"   answer with an error block instead
  "delay_ms": N           wait before answering
  "close": true           close the connection instead of answering
  "reset": true           reset the connection instead of answering
  "raw_reply": "hex"      send these bytes as the whole answer (not enciphered)
  "close_after": true     with raw_reply: close the connection after them
  "http_length": N        (HTTP) with raw_reply: announce N body bytes, send
                          the raw bytes only and close the connection
  "endless": true         (HTTP) with raw_reply: a body without a length, the
                          raw bytes and then zeros until the client goes away
  "http_status": N, "status_text": "..."   (HTTP) answer with that status
  "sequence": [ANSWER, ...]  successive calls take successive answers
VALUE: {"int": n} {"str": "..."} {"bool": b} {"null": true} {"empty": true}
       {"double": x} {"object": "<class>"} {"strarray": [...], "low": n}
       {"raw": "hex"}

Every block received is appended to --log as one JSON line:
  {"conn": n, "word": "0xDA02", "method": name-or-null,
   "values": [decoded...], "raw": hex}
an answer sent after a delay adds {"answered": "<method>"}, and over TCP
the bytes as they came off the wire are added as {"wire": hex}.
"drip": true in the script sends every answer one byte at a time.

--auth user:password: (HTTP) posts without those Basic credentials get 401.
--get-status N: the status of every GET (the reachability probe), 200 by default.

--cipher: the data bytes of every block from the 5th on are enciphered, both
ways, with the tests' cipher: byte i of that range gets + (29*i + 113) mod
256 when enciphered by the client, and the peer's blocks the same way, so the
client deciphers by subtracting."""

import argparse
import base64
import binascii
import json
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from socketserver import ThreadingTCPServer, BaseRequestHandler

SIZES = {2: 2, 3: 4, 4: 4, 5: 8, 6: 8, 7: 8, 10: 4, 11: 2, 14: 0, 15: 0, 16: 1, 17: 1, 18: 2, 19: 4}
SIMPLE_ARRAY = {2, 3, 4, 5, 6, 7, 11, 16, 17, 18, 19}
DISP_E_UNKNOWNNAME = 0x80020006
DISP_E_EXCEPTION = 0x80020009


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--script", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--http", action="store_true")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--cipher", action="store_true")
    p.add_argument("--get-status", type=int, default=200)
    p.add_argument("--auth", help="user:password required as Basic credentials (HTTP)")
    return p.parse_args()


ARGS = parse_args()
with open(ARGS.script, encoding="utf-8") as f:
    SCRIPT = json.load(f)
LOCK = threading.Lock()
OBJECTS = {}  # index -> class name
CALLS = {}  # (class, method) -> calls so far
CONNECTIONS = [0]


def record(entry):
    with LOCK, open(ARGS.log, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def cipher(data, sign):
    out = bytearray(data)
    for i in range(4, len(out)):
        out[i] = (out[i] + sign * (29 * (i - 4) + 113)) % 256
    return bytes(out)


# ------------------------------------------------------------ decoding

class Malformed(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise Malformed("short block")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def int32(self):
        return struct.unpack("<i", self.take(4))[0]

    def value(self):
        code = self.int32() & 0xFFFFFFFF
        if code == 0x4000:
            return {"type": "0x4000", "value": self.value()}
        kind = code & 0xFFF
        out = {"type": "0x%04X" % code}
        if code & 0x2000:
            dims = self.int32()
            lows = [self.int32() for _ in range(dims)]
            highs = [self.int32() for _ in range(dims)]
            out["bounds"] = [[l, h] for l, h in zip(lows, highs)]
            count = 1
            for l, h in zip(lows, highs):
                count *= h - l + 1
            if kind in SIMPLE_ARRAY:
                out["bytes"] = self.take(self.int32()).hex()
            else:
                out["items"] = [self.value() for _ in range(count)]
            return out
        if kind in (0, 1):
            return out
        if kind == 8:
            n = self.int32()
            out["value"] = self.take(2 * n).decode("utf-16-le", "replace")
        elif kind == 9:
            out["value"] = self.int32()
        elif kind == 3:
            out["value"] = struct.unpack("<i", self.take(4))[0]
        elif kind == 11:
            out["value"] = struct.unpack("<H", self.take(2))[0] != 0
        elif kind == 5:
            out["value"] = struct.unpack("<d", self.take(8))[0]
        elif kind in SIZES:
            out["value"] = self.take(SIZES[kind]).hex()
        else:
            raise Malformed("kind %d" % kind)
        return out

    def rest(self):
        values = []
        while self.pos < len(self.data):
            values.append(self.value())
        return values


# ------------------------------------------------------------ encoding

def i32(n):
    return struct.pack("<I", n & 0xFFFFFFFF)


def string_value(text, code=8):
    units = text.encode("utf-16-le")
    return i32(code) + i32(len(units) // 2) + units


def new_object(cls):
    with LOCK:
        index = 0
        while index in OBJECTS:
            index += 1
        OBJECTS[index] = cls
    return index


def encode(v):
    if "raw" in v:
        return bytes.fromhex(v["raw"])
    if "int" in v:
        return i32(3) + i32(v["int"])
    if "str" in v:
        return string_value(v["str"])
    if "bool" in v:
        return i32(11) + (b"\xff\xff" if v["bool"] else b"\x00\x00")
    if "double" in v:
        return i32(5) + struct.pack("<d", v["double"])
    if "null" in v:
        return i32(1)
    if "empty" in v:
        return i32(0)
    if "object" in v:
        return i32(9) + i32(new_object(v["object"]))
    if "strarray" in v:
        items = v["strarray"]
        low = v.get("low", 0)
        return (i32(0x2008) + i32(1) + i32(low) + i32(low + len(items) - 1) +
                b"".join(string_value(s) for s in items))
    raise ValueError("unknown value %r" % v)


def block(word, data):
    return i32(word) + i32(len(data)) + data


def error_block(text):
    return block(0xDB01, string_value(text))


# ------------------------------------------------------------ the object model

class Abort(Exception):
    def __init__(self, how):
        self.how = how


def methods_of(cls):
    return SCRIPT.get("classes", {}).get(cls, {})


def dispid_of(cls, name):
    names = list(methods_of(cls).keys())
    for i, n in enumerate(names):
        if n.lower() == name.lower():
            return i + 1, n
    return None, None


def name_of(cls, dispid):
    names = list(methods_of(cls).keys())
    return names[dispid - 1] if 1 <= dispid <= len(names) else None


def answer_of(cls, method):
    answer = methods_of(cls).get(method, {})
    if "sequence" in answer:
        with LOCK:
            n = CALLS.get((cls, method), 0)
            CALLS[(cls, method)] = n + 1
        seq = answer["sequence"]
        return seq[min(n, len(seq) - 1)]
    return answer


def handle(data, conn):
    """Answers one received block: (bytes to send or None, http status)."""
    word = struct.unpack("<I", data[0:4])[0]
    reader = Reader(data[8:])
    entry = {"conn": conn, "word": "0x%04X" % word, "method": None, "raw": data.hex()}
    action = word & 0xFF
    try:
        values = Reader(data[8:]).rest()
        entry["values"] = values
    except Malformed as e:
        entry["values"] = None
        entry["malformed"] = str(e)
    if (word >> 8) & 0xFF != 0xDA:
        record(entry)
        return error_block("not a call"), None
    if action == 0x04:
        name = reader.value().get("value", "")
        record(entry)
        if "create_error" in SCRIPT:
            return error_block(SCRIPT["create_error"]), None
        cls = SCRIPT.get("create", {}).get(name)
        if cls is None:
            return error_block("Objeto não disponível: " + name), None
        return block(0xDB04, i32(9) + i32(new_object(cls))), None
    if action == 0x05:
        index = reader.value().get("value")
        with LOCK:
            OBJECTS.pop(index, None)
        record(entry)
        return None, None
    if action == 0x12:
        record(entry)
        servers = SCRIPT.get("app_servers")
        return block(0xDB12, encode({"strarray": servers} if servers else {"null": True})), None
    if action == 0x03:
        index = reader.value()["value"]
        name = reader.value()["value"]
        cls = OBJECTS.get(index)
        entry["method"] = name
        record(entry)
        dispid, _ = dispid_of(cls, name)
        if dispid is None:
            return block(0xDB03, encode({"int": DISP_E_UNKNOWNNAME - (1 << 32)})), None
        return block(0xDB03, encode({"int": 0}) + encode({"int": dispid})), None
    if action == 0x02:
        index = reader.value()["value"]
        dispid = reader.value()["value"]
        reader.value()  # kind
        want = reader.value()["value"]
        argc = reader.value()["value"]
        namedc = reader.value()["value"]
        for _ in range(namedc):
            reader.value()
        args = [reader.value() for _ in range(argc)]
        cls = OBJECTS.get(index)
        method = name_of(cls, dispid)
        entry["method"] = method
        record(entry)
        answer = answer_of(cls, method)
        if answer.get("delay_ms"):
            time.sleep(answer["delay_ms"] / 1000.0)
            record({"conn": conn, "answered": method})
        if answer.get("close"):
            raise Abort("close")
        if answer.get("reset"):
            raise Abort("reset")
        if "raw_reply" in answer:
            if answer.get("close_after"):
                raise Abort(bytes.fromhex(answer["raw_reply"]))
            if "http_length" in answer or answer.get("endless"):
                return bytes.fromhex(answer["raw_reply"]), {"length": answer.get("http_length"),
                                                            "endless": answer.get("endless", False)}
            return bytes.fromhex(answer["raw_reply"]), answer.get("http_status")
        if "http_status" in answer:
            return b"", (answer["http_status"], answer.get("status_text", ""))
        if "error_block" in answer:
            return error_block(answer["error_block"]), None
        hresult = answer.get("hresult", 0)
        out = encode({"int": hresult - (1 << 32) if hresult >= 1 << 31 else hresult})
        if hresult == DISP_E_EXCEPTION:
            out += encode({"int": answer.get("error_code", 0)}) + string_value(answer.get("description", ""))
        if hresult == 0:
            byref_args = [a for a in args if int(a["type"], 16) & 0x4000]
            answers = answer.get("byref")
            for i, a in enumerate(byref_args):
                if answers is not None and i < len(answers):
                    out += encode(answers[i])
                else:
                    out += reencode(a)
            if want:
                out += encode(answer["result"]) if "result" in answer else i32(0)
        return block(0xDB02, out), None
    record(entry)
    return error_block("Ação recebida: %d inválida" % action), None


def reencode(v):
    code = int(v["type"], 16)
    if code == 0x4000:
        return i32(0x4000) + reencode(v["value"])
    kind = code & 0xFFF
    if kind == 8:
        return string_value(v["value"], code)
    if kind == 3:
        return i32(code) + i32(v["value"])
    if kind == 11:
        return i32(code) + (b"\xff\xff" if v["value"] else b"\x00\x00")
    if kind == 5:
        return i32(code) + struct.pack("<d", v["value"])
    if kind in (0, 1):
        return i32(code)
    return i32(code) + bytes.fromhex(v.get("value", ""))


# ------------------------------------------------------------ TCP

def read_exact(sock, n):
    chunks = b""
    while len(chunks) < n:
        got = sock.recv(n - len(chunks))
        if not got:
            return None
        chunks += got
    return chunks


class TcpHandler(BaseRequestHandler):
    def handle(self):
        with LOCK:
            CONNECTIONS[0] += 1
            conn = CONNECTIONS[0]
        sock = self.request
        while True:
            header = read_exact(sock, 8)
            if header is None:
                return
            length = struct.unpack("<i", header[4:8])[0]
            data = read_exact(sock, length) if length > 0 else b""
            if data is None:
                return
            received = header + data
            record({"conn": conn, "wire": received.hex()})
            if ARGS.cipher:
                received = header + cipher(data, -1)
            try:
                reply, _ = handle(received, conn)
            except Abort as a:
                if isinstance(a.how, bytes):
                    sock.sendall(a.how)
                    sock.shutdown(socket.SHUT_RDWR)
                if a.how == "reset":
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
                return
            if reply is None:
                continue
            if ARGS.cipher and len(reply) >= 8 and not is_raw(received):
                reply = reply[:8] + cipher(reply[8:], +1)
            if SCRIPT.get("drip"):
                for i in range(len(reply)):
                    sock.sendall(reply[i:i + 1])
                    time.sleep(0.002)
            else:
                sock.sendall(reply)


def is_raw(received):
    """Raw replies of the script go out exactly as written."""
    try:
        word = struct.unpack("<I", received[0:4])[0]
        if word & 0xFF != 0x02:
            return False
        r = Reader(received[8:])
        index = r.value()["value"]
        dispid = r.value()["value"]
        answer = methods_of(OBJECTS.get(index, "")).get(name_of(OBJECTS.get(index), dispid) or "", {})
        return "raw_reply" in answer
    except Exception:
        return False


class TcpServer(ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


# ------------------------------------------------------------ HTTP

class HttpHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def hostile_body(self, body, how):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if how["endless"]:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(how["length"]))
        self.end_headers()
        try:
            self.wfile.write(body)
            zeros = bytes(65536)
            while how["endless"]:
                self.wfile.write(zeros)
        except OSError:
            pass

    def log_message(self, fmt, *args):
        pass

    def redirected(self):
        """Answers a path of the script's "redirects" with its status and
        Location; False for any other path."""
        target = SCRIPT.get("redirects", {}).get(self.path)
        if target is None:
            return False
        self.send_response(target["status"])
        self.send_header("Location", target["location"])
        self.send_header("Content-Length", "0")
        self.end_headers()
        return True

    def do_GET(self):
        if "redirects" in SCRIPT:
            record({"get": self.path})
            if self.redirected():
                return
        body = b"probe"
        self.send_response(ARGS.get_status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        auth = self.headers.get("Authorization")
        record({"http": self.path, "accept": self.headers.get("Accept"),
                "agent": self.headers.get("User-Agent"), "via": self.headers.get("Via"),
                "auth": "yes" if auth else "no"})
        if ARGS.auth and auth != "Basic " + base64.b64encode(ARGS.auth.encode()).decode():
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="vr"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.redirected():
            return
        try:
            reply, status = handle(data, 0) if len(data) >= 8 else (error_block("short"), None)
        except Abort:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if isinstance(status, dict):
            return self.hostile_body(reply, status)
        if isinstance(status, tuple):
            code, text = status
            self.send_response(code, text)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = reply or b""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    if ARGS.http:
        server = ThreadingHTTPServer(("127.0.0.1", 0), HttpHandler)
        server.daemon_threads = True
        if ARGS.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(ARGS.cert, ARGS.key)
            server.socket = context.wrap_socket(server.socket, server_side=True)
    else:
        server = TcpServer(("127.0.0.1", 0), TcpHandler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
