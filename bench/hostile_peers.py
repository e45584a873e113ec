#!/usr/bin/python3
"""Measures how the programs end against hostile peers: peak memory, time and
exit code of vrLoader against an application server whose reply is a huge
array of empty values, whose requirement text or message is made of line
breaks (with the growth of vrVerify.log), whose HTTP reply has no end, and
with a configuration whose balancer section holds thousands of keys (as a
server's answer once wrote it); and of vrExec against distribution services
that nest a reply without end, send a reply without end, send a 40 MB
status, trickle a reply one byte every half second, or put a line break
into a status.

Usage: bench/hostile_peers.py BUILD_DIR [--loader-mb 16,64] [--limit SECONDS]
                              [--linebreak-mb 8,32] [--message-mb 32] [--balancer-keys 8000,100000]
                              [--only loader|linebreaks|message|endless-http|balancers|<service kind>]

BUILD_DIR is a build of this tree with the tests on (the loader's test peer
and the recording client come from it); a Release build gives the figures
that matter. Each run is stopped after --limit seconds (default 110).
Prints one line per scenario: seconds, peak resident memory (MB) and exit
code (or "killed")."""
import argparse
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(HERE, "..", "tests", "peers")
GUID = "{11111111-2222-3333-4444-555555555555}"


def find(build, name):
    for root, _, files in os.walk(build):
        if name in files:
            return os.path.join(root, name)
    sys.exit("not found in %s: %s" % (build, name))


def run_measured(argv, cwd, env, limit):
    """(seconds, peak MB, exit code or 'killed ...') of the program run by
    /usr/bin/time, whose figures are the program's own (a child of this big
    script would count the script's memory as its own)."""
    out = tempfile.NamedTemporaryFile(prefix="vr-time-", delete=False)
    out.close()
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M %x", "-o", out.name] + argv, cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    killed = []

    def stop():
        killed.append(True)
        try:
            with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                for child in f.read().split():
                    os.kill(int(child), signal.SIGKILL)
        except (OSError, ValueError):
            pass

    timer = threading.Timer(limit, stop)
    timer.start()
    proc.wait()
    timer.cancel()
    seconds = time.monotonic() - start
    with open(out.name) as f:
        lines = f.read().split("\n")
    os.unlink(out.name)
    figures = [line for line in lines if line and line[0].isdigit()]
    peak_kb, code = (figures[-1].split() + ["?"])[:2] if figures else ("0", "?")
    if killed:
        code = "killed after %d s" % limit
    elif any("signal" in line for line in lines):
        code = [line for line in lines if "signal" in line][0].strip()
    return seconds, int(peak_kb) / 1024.0, code


def handed_over(log, lists):
    """The digests of the lists as the loader hands them to the executor."""
    return "\n".join("%s:%s" % (hashlib.sha256(text.encode()).hexdigest(), os.path.join(os.path.realpath(log), name))
                     for name, text in lists.items())


def base_env(root):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("VRUPDATE_", "DISPLAY", "TEMP", "XDG_RUNTIME_DIR"))}
    session = os.path.join(root, "session")
    os.makedirs(session, mode=0o700, exist_ok=True)
    env.update({"VRUPDATE_DRIVE_C": os.path.join(root, "c"), "VRUPDATE_SESSION_DIR": session,
                "VRUPDATE_AUTOSTART_DIR": os.path.join(root, "autostart"),
                "VRUPDATE_RESTART_COMMAND": "/bin/false", "VRUPDATE_WINDOWS_DIR": os.path.join(root, "c", "Windows"),
                "TEMP": os.path.join(root, "temp")})
    os.makedirs(env["TEMP"], exist_ok=True)
    return env


def install(path, source):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copyfile(source, path)
    os.chmod(path, 0o755)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


# ------------------------------------------------------------ the loader

def loader_scenario(build, megabytes, limit):
    # An array of empty values: 4 bytes each on the wire.
    count = megabytes * 1024 * 1024 // 4
    value = (0x200C).to_bytes(4, "little") + (1).to_bytes(4, "little") + (0).to_bytes(4, "little") + \
        (count - 1).to_bytes(4, "little") + bytes(4 * count)
    remote_scenario(build, "reply of %d MB of empty values" % megabytes,
                    {"GetDadosRequisitosBanco5": {"byref": [{"str": ""}, {"str": ""}, {"str": ""}],
                                                  "result": {"raw": value.hex()}}},
                    ["enderecoIP=127.0.0.1:%(port)d", "tipoconexao=SOCKET", "PodeBalancear=N"], limit)


def remote_scenario(build, label, db_methods, config_lines, limit, peer_options=(), before_run=None):
    """Runs vrLoader in REMOTO mode against the application-server peer whose
    database object answers `db_methods`; prints seconds, peak memory, exit
    code and how much vrVerify.log grew."""
    root = tempfile.mkdtemp(prefix="vr-hostile-")
    try:
        zeb = os.path.join(root, "c", "zeb")
        install(os.path.join(zeb, "ZEB.exe"), find(build, "vrLoader"))
        install(os.path.join(zeb, "vrExec.exe"), find(build, "vrExec"))
        install(os.path.join(zeb, "ZEBAPP.exe"), find(build, "vr_recording_client"))
        db = {
            "GetParamConsultarDispIDLocal": {"result": {"bool": True}},
            "GetParamControlarReconexao": {"result": {"bool": False}},
            "GetAliasConectado": {"result": {"str": "VRPROD"}},
            "TestarSeAtualizacaoVersionada": {"result": {"bool": False}},
            "GetBalanceadoresPorBaseETipoConexao": {"result": {"str": ""}},
        }
        db.update(db_methods)
        server = {"login": {"byref": [{"int": 0}, {"str": "bem-vindo"}, {"int": 4}, {"int": 12}]},
                  "vrDB": {"result": {"object": "DB"}}}
        script = os.path.join(root, "server.json")
        with open(script, "w") as f:
            json.dump({"create": {GUID: "Server"}, "classes": {"Server": server, "DB": db}}, f)
        peer = subprocess.Popen(["/usr/bin/python3", os.path.join(PEERS, "appserver_peer.py"), "--script", script,
                                 "--log", os.path.join(root, "server.log")] + list(peer_options),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = int(peer.stdout.readline().split()[1])
            write(os.path.join(zeb, "vrCFG.ini"), "\r\n".join(
                ["[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "LocalUpdate=3", "MaximoTentativasDownload=1",
                 "[Servidor]", "GUIDServidor=" + GUID] + [line % {"port": port} for line in config_lines]) + "\r\n")
            if before_run:
                before_run(zeb)
            log_path = os.path.join(zeb, "log", "vrVerify.log")
            log_before = os.path.getsize(log_path) if os.path.exists(log_path) else 0
            seconds, peak, code = run_measured([os.path.join(zeb, "ZEB.exe")], root, base_env(root), limit)
            log_after = os.path.getsize(log_path) if os.path.exists(log_path) else 0
        finally:
            peer.kill()
            peer.wait()
        print("vrLoader, %s: %.1f s, peak %.0f MB, exit %s, vrVerify.log +%.1f MB"
              % (label, seconds, peak, code, (log_after - log_before) / 1048576.0), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def requirement_text():
    return "-1;1;DOZIDO.exe;;;1;1;;;;\r\n"


def linebreaks_scenario(build, megabytes, limit):
    # The requirement text itself: nothing but line breaks.
    remote_scenario(build, "requirement text of %d MB of line breaks" % megabytes,
                    {"GetDadosRequisitosBanco5": {"byref": [{"str": ""}, {"str": ""}, {"str": ""}],
                                                  "result": {"str": "\n" * (megabytes * 1024 * 1024)}}},
                    ["enderecoIP=127.0.0.1:%(port)d", "tipoconexao=SOCKET", "PodeBalancear=N"], limit)


def message_scenario(build, megabytes, limit):
    # A small requirement text, and a message of nothing but line breaks.
    remote_scenario(build, "message of %d MB of line breaks" % megabytes,
                    {"GetDadosRequisitosBanco5": {"byref": [{"str": ""}, {"str": "\n" * (megabytes * 1024 * 1024)},
                                                            {"str": ""}],
                                                  "result": {"str": requirement_text()}}},
                    ["enderecoIP=127.0.0.1:%(port)d", "tipoconexao=SOCKET", "PodeBalancear=N"], limit)


def endless_http_scenario(build, limit):
    # The requirement call's HTTP reply: a block header, then zeros without end.
    remote_scenario(build, "HTTP reply without end",
                    {"GetDadosRequisitosBanco5": {"raw_reply": "02DB0000F8FFFF0F", "endless": True}},
                    ["enderecoURL=http://127.0.0.1:%(port)d/vr", "tipoconexao=HTTP", "PodeBalancear=N"], limit,
                    peer_options=["--http"])


def balancers_scenario(build, keys, limit):
    # A balancer section of `keys` addresses (a server's answer wrote it once),
    # each refusing the connection at once; the application server of
    # [Servidor] answers. 100,000 keys make a file past the bound of
    # configuration files, which the loader refuses unread.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    closed_port = closed.getsockname()[1]
    closed.close()
    section = ["[vrBalanceador]", "GUID={99999999-1111-2222-3333-444444444444}"] + \
        ["EnderecoIP%d=127.0.0.1:%d" % (n, closed_port) for n in range(1, keys + 1)]
    remote_scenario(build, "%d balancer keys in vrCFG.ini" % keys,
                    {"GetDadosRequisitosBanco5": {"byref": [{"str": ""}, {"str": ""}, {"str": ""}],
                                                  "result": {"str": requirement_text()}}},
                    ["enderecoIP=127.0.0.1:%(port)d", "tipoconexao=SOCKET", "PodeBalancear=S",
                     "TimeoutConexaoBalanceador=10"] + [line.replace("%", "%%") for line in section], limit)


# ------------------------------------------------------------ the executor

FORGED = "01/01/2020 00:00:00 :  - Patch Aplicado com Sucesso"


class Service(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    kind = None

    def log_message(self, fmt, *args):
        pass

    def send_json(self, body):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.send_json(json.dumps({"access_token": "tok"}))

    def do_GET(self):
        try:
            self.answer()
        except OSError:
            pass

    def answer(self):
        if self.path.startswith("/misc/params"):
            return self.send_json(json.dumps({"timeout": 0, "pollingTime": 0}))
        kind = Service.kind
        if kind == "deep":
            depth = 100000
            return self.send_json('{"fileLocation": {"isFile": false, "url": "", "status": "W", "x": ' +
                                  "[" * depth + "]" * depth + '}, "patchResponse": {"status": null}}')
        if kind == "status40mb":
            return self.send_json(json.dumps({"fileLocation": {"isFile": False, "url": "", "status": "W"},
                                              "patchResponse": {"status": "x" * (40 * 1024 * 1024)}}))
        if kind == "linebreak":
            return self.send_json(json.dumps({"fileLocation": {"isFile": False, "url": "", "status": "W"},
                                              "patchResponse": {"status": "BAD\n" + FORGED}}))
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Connection", "close")
        self.end_headers()
        if kind == "endless":
            self.wfile.write(b'{"fileLocation": {"isFile": false, "status": "')
            chunk = b"x" * 65536
            while True:
                self.wfile.write(chunk)
        if kind == "trickle":
            while True:
                self.wfile.write(b" ")
                self.wfile.flush()
                time.sleep(0.5)


def exec_scenario(build, kind, limit):
    root = tempfile.mkdtemp(prefix="vr-hostile-")
    Service.kind = kind
    server = ThreadingHTTPServer(("127.0.0.1", 0), Service)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        zeb = os.path.join(root, "c", "zeb")
        install(os.path.join(zeb, "vrExec.exe"), find(build, "vrExec"))
        install(os.path.join(zeb, "ZEB.exe"), find(build, "vrExec"))
        install(os.path.join(zeb, "ZEBAPP.exe"), find(build, "vr_recording_client"))
        write(os.path.join(zeb, "DOZIDO.exe"), "installed version")
        write(os.path.join(zeb, "vrCFG.ini"),
              "[VRUPDATE]\r\nCdSistema=1\r\nMaximoTentativasDownload=1\r\nTempoEsperaSegundosNovaTentativaDownload=0\r\n")
        origin = "KVS://127.0.0.1:%d/arquivos/DOZIDO_120" % server.server_address[1]
        lcm = "1;1;DOZIDO.exe;C:\\zeb\\DOZIDO.exe;%s;;;S;N;N;120;1;operador;\r\n" % origin
        write(os.path.join(zeb, "log", "vrVerify.lcm"), lcm)
        write(os.path.join(zeb, "log", "vrExec.req"), "")
        env = base_env(root)
        env["VRUPDATE_HANDED_OVER_LISTS"] = handed_over(os.path.join(zeb, "log"),
                                                        {"vrVerify.lcm": lcm, "vrExec.req": ""})
        seconds, peak, code = run_measured([os.path.join(zeb, "vrExec.exe"), "C:\\zeb\\ZEBAPP.exe"],
                                           os.path.join(root, "temp"), env, limit)
        log_path = os.path.join(zeb, "log", "vrExec.log")
        log = open(log_path, encoding="utf-8", errors="replace").read() if os.path.exists(log_path) else None
        installed = open(os.path.join(zeb, "DOZIDO.exe")).read() if os.path.exists(os.path.join(zeb, "DOZIDO.exe")) \
            else None
        notes = ["log %s" % ("written, %d bytes" % len(log) if log is not None else "missing"),
                 "installed file %s" % ("kept" if installed == "installed version" else "NOT in place"),
                 "client %s" % ("started" if os.path.exists(os.path.join(zeb, "ZEBAPP.exe.args")) else "not started")]
        if kind == "linebreak" and log is not None:
            forged = any(line.startswith("01/01/2020") for line in log.splitlines())
            notes.append("forged line %s" % ("PRESENT" if forged else "absent"))
        print("vrExec, service %-10s: %.1f s, peak %.0f MB, exit %s; %s"
              % (kind, seconds, peak, code, ", ".join(notes)), flush=True)
    finally:
        server.shutdown()
        shutil.rmtree(root, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--loader-mb", default="16,64")
    p.add_argument("--limit", type=int, default=110)
    p.add_argument("--linebreak-mb", default="8,32")
    p.add_argument("--message-mb", default="32")
    p.add_argument("--balancer-keys", default="8000,100000")
    p.add_argument("--only", default="",
                   help="loader, linebreaks, message, endless-http, balancers, or one service kind")
    a = p.parse_args()
    if a.only in ("", "loader"):
        for mb in [int(x) for x in a.loader_mb.split(",") if x]:
            loader_scenario(a.build, mb, a.limit)
    if a.only in ("", "linebreaks"):
        for mb in [int(x) for x in a.linebreak_mb.split(",") if x]:
            linebreaks_scenario(a.build, mb, a.limit)
    if a.only in ("", "message"):
        for mb in [int(x) for x in a.message_mb.split(",") if x]:
            message_scenario(a.build, mb, a.limit)
    if a.only in ("", "endless-http"):
        endless_http_scenario(a.build, a.limit)
    if a.only in ("", "balancers"):
        for keys in [int(x) for x in a.balancer_keys.split(",") if x]:
            balancers_scenario(a.build, keys, a.limit)
    for kind in ("deep", "endless", "status40mb", "trickle", "linebreak"):
        if a.only in ("", kind):
            exec_scenario(a.build, kind, a.limit)


if __name__ == "__main__":
    main()
