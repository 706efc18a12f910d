# An FTP server of the upload tests: one user, one root folder, loopback, an ephemeral port.
# Prints "port N" when it listens, "connect" for every control connection, "login secure=0|1"
# and "received protected=0|1" (whether the control and data channels ran over TLS). It stops when its
# standard input closes (the test went away) or after a lifetime limit, whichever comes first.
#   --tls CERT_AND_KEY   offer AUTH TLS with that certificate
#   --pause-after N      stop taking data once a file has N bytes, until "go" arrives on stdin
#   --die-after N        exit at once when a file reaches N bytes (a server lost mid-upload)
import argparse
import io
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password-file", required=True)
parser.add_argument("--tls")
parser.add_argument("--pause-after", type=int, default=0)
parser.add_argument("--die-after", type=int, default=0)
parser.add_argument("--lifetime", type=float, default=300.0)
args = parser.parse_args()

released = threading.Event()


def read_stdin():
    for line in sys.stdin:
        if line.strip() == "go":
            released.set()
    os._exit(0)


threading.Thread(target=read_stdin, daemon=True).start()
threading.Timer(args.lifetime, lambda: os._exit(4)).start()


class GatedFile(io.FileIO):
    def write(self, data):
        before = self.tell()
        after = before + len(data)
        if args.die_after and after >= args.die_after:
            print("dying", flush=True)
            os._exit(3)
        if args.pause_after and not released.is_set() and after >= args.pause_after:
            print("paused", flush=True)
            released.wait()
        return super().write(data)


class GatedFS(AbstractedFS):
    def open(self, filename, mode):
        if mode.startswith("w"):
            return GatedFile(filename, "w")
        return super().open(filename, mode)


with open(args.password_file) as f:
    password = f.read()

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")

if args.tls:
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    class DataHandler(TLS_DTPHandler):
        # libcurl starts the data channel's handshake before it sends STOR; pyftpdlib would
        # take that early read for a dropped connection and close the channel
        def readable(self):
            return self._ssl_accepting or super().readable()

    base = TLS_FTPHandler
else:
    base = FTPHandler


class Handler(base):
    def on_connect(self):
        print("connect", flush=True)

    def on_login(self, username):
        print("login secure=%d" % int(getattr(self, "_ssl_established", False)), flush=True)

    def on_file_received(self, file):
        print("received protected=%d" % int(getattr(self, "_prot", False)), flush=True)


Handler.authorizer = authorizer
Handler.abstracted_fs = GatedFS
Handler.auth_failed_timeout = 0.05
if args.tls:
    Handler.certfile = args.tls
    Handler.dtp_handler = DataHandler

server = FTPServer(("127.0.0.1", 0), Handler)
print("port %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever()
