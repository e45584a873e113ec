#!/usr/bin/python3
"""FTP server for the transfer tests, on 127.0.0.1 and a port of the system's
choice. Prints "PORT <n>" on its standard output once it listens, then serves
until it is stopped. Failures are scripted by options."""

import argparse
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="user")
    p.add_argument("--password", default="secret")
    p.add_argument("--commands-log", help="file that receives every command (PASS masked)")
    p.add_argument("--busy", action="store_true", help="greet every client with 421")
    p.add_argument("--busy-reply-cp1252",
                   help="the text of the 421 greeting, sent in Windows-1252 as servers there do")
    p.add_argument("--full", action="store_true", help="refuse every STOR with 552")
    p.add_argument("--mute-after-greeting", action="store_true",
                   help="greet, then answer no command (a login that never ends)")
    p.add_argument("--cut-after", type=int, default=-1,
                   help="RETR sends this many bytes, then drops both connections")
    p.add_argument("--drip", type=int, default=0,
                   help="RETR sends the file in 16 pieces, this many milliseconds apart")
    p.add_argument("--junk-lines", type=int, default=0,
                   help="listings (NLST and LIST) hold this many made-up entries before the real ones")
    p.add_argument("--junk-line-length", type=int, default=40, help="characters of each made-up name")
    p.add_argument("--plain-list", action="store_true",
                   help="LIST without sizes (names only), as some servers answer")
    return p.parse_args()


class DripFile:
    """A file that gives out 16 pieces with a pause before each but the first."""

    def __init__(self, fd, pause):
        self.fd, self.pause = fd, pause
        self.name = fd.name
        self.closed = False
        size = os.fstat(fd.fileno()).st_size
        self.piece = max(1, (size + 15) // 16)
        self.first = True

    def read(self, size):
        if not self.first:
            time.sleep(self.pause)
        self.first = False
        return self.fd.read(min(size, self.piece))

    def tell(self):
        return self.fd.tell()

    def close(self):
        self.closed = True
        self.fd.close()


class CutFile:
    """A file that gives out a budget of bytes and then cuts the session."""

    def __init__(self, fd, budget, handler):
        self.fd, self.budget, self.handler = fd, budget, handler
        self.name = fd.name
        self.closed = False

    def read(self, size):
        if self.budget <= 0:
            self.handler.close()
            return b""
        data = self.fd.read(min(size, self.budget))
        self.budget -= len(data)
        return data

    def tell(self):
        return self.fd.tell()

    def close(self):
        self.closed = True
        self.fd.close()


def main():
    args = parse_args()
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    log = open(args.commands_log, "a", buffering=1) if args.commands_log else None

    class PlainListFS(AbstractedFS):
        def format_list(self, basedir, listing, ignore_err=True):
            for name in listing:
                yield (name + "\r\n").encode("utf8", self.cmd_channel.unicode_errors)

    def junk_name(i):
        # Digits first: sorted (NLST sorts) they come before the real names.
        return ("0%09d" % i + "x" * args.junk_line_length)[:args.junk_line_length]

    class JunkFS(AbstractedFS):
        def listdir(self, path):
            return [junk_name(i) for i in range(args.junk_lines)] + super().listdir(path)

        def format_list(self, basedir, listing, ignore_err=True):
            for name in listing:
                if name.startswith("0") and len(name) == args.junk_line_length:
                    yield ("-rw-r--r--   1 owner group 1 Jan 01 12:00 %s\r\n" % name).encode("ascii")
                else:
                    yield from super().format_list(basedir, [name], ignore_err)

    class Handler(FTPHandler):
        def handle(self):
            if args.busy_reply_cp1252:
                # The handler's own push encodes in UTF-8: the bytes go to the channel.
                super(FTPHandler, self).push(("421 %s\r\n" % args.busy_reply_cp1252).encode("cp1252"))
                self.close_when_done()
                return
            if args.busy:
                self.respond("421 Too many connections. Service temporarily unavailable.")
                self.close_when_done()
                return
            super().handle()

        def pre_process_command(self, line, cmd, arg):
            if log:
                log.write(("PASS ****" if cmd == "PASS" else line) + "\n")
            if args.mute_after_greeting:
                return
            super().pre_process_command(line, cmd, arg)

        def ftp_STOR(self, file, mode="w"):
            if args.full:
                self.respond("552 Requested file action aborted. Exceeded storage allocation.")
                return
            return super().ftp_STOR(file, mode)

        def ftp_RETR(self, file):
            if args.cut_after < 0 and args.drip <= 0:
                return super().ftp_RETR(file)
            try:
                fd = self.run_as_current_user(self.fs.open, file, "rb")
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return
            from pyftpdlib.handlers import FileProducer
            if args.cut_after >= 0:
                source = CutFile(fd, args.cut_after, self)
            else:
                source = DripFile(fd, args.drip / 1000.0)
            producer = FileProducer(source, self._current_type)
            self.push_dtp_data(producer, isproducer=True, file=fd, cmd="RETR")
            return file

    if args.cut_after >= 0 or args.drip > 0:
        Handler.use_sendfile = False  # every byte must pass through CutFile or DripFile
    if args.plain_list:
        Handler.abstracted_fs = PlainListFS
    if args.junk_lines > 0:
        Handler.abstracted_fs = JunkFS

    Handler.authorizer = authorizer
    Handler.banner = "test server ready."
    Handler.auth_failed_timeout = 0.05
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False

    import logging
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), Handler)
    sys.stdout.write("PORT %d\n" % server.address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
