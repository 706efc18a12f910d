#!/usr/bin/env python3
"""A loopback HTTPS server for the YouTube upload tests: the OAuth authorisation page, the token
endpoint and the resumable upload. It makes its own CA and certificate in --dir, prints
"PORT <n>" once it listens, writes every request it saw as a JSON line to --record and the
uploaded bytes to --out, and stops when its standard input closes (or after --lifetime s)."""

import argparse
import base64
import datetime
import hashlib
import ipaddress
import json
import os
import socket
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def make_certificates(folder):
    ca_path = os.path.join(folder, "ca.pem")
    cert_path = os.path.join(folder, "server.pem")
    key_path = os.path.join(folder, "server.key")
    if os.path.exists(ca_path) and os.path.exists(cert_path) and os.path.exists(key_path):
        return ca_path, cert_path, key_path
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Stillcast test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(minutes=5))
          .not_valid_after(now + datetime.timedelta(days=1))
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False,
                                       key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, key_cert_sign=True, crl_sign=True,
                                       encipher_only=False, decipher_only=False), critical=True)
          .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()),
                         critical=False)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(
                [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
                ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(ca_path, "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    return ca_path, cert_path, key_path


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.challenge = None
        self.redirect_uri = None
        self.total = None
        self.received = bytearray()
        self.dropped = False
        self.port = 0


def s256(verifier):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).decode().rstrip("=")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass

    @property
    def state(self):
        return self.server.state

    def record(self, **entry):
        entry.update(method=self.command, path=urllib.parse.urlsplit(self.path).path,
                     query=dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query)))
        with self.state.lock, open(self.state.args.record, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def reply(self, status, body=b"", headers=None, content_type="application/json"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def bearer_ok(self):
        return self.headers.get("Authorization") == "Bearer " + self.state.args.access

    def do_GET(self):
        args = self.state.args
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        self.record()
        if url.path != "/authorize":
            return self.reply(404, {"error": "not_found"})
        redirect = query.get("redirect_uri", "")
        if (query.get("response_type") != "code" or query.get("client_id") != args.client_id
                or not redirect.startswith("http://127.0.0.1:")
                or query.get("code_challenge_method") != "S256"
                or not query.get("code_challenge") or not query.get("state")):
            return self.reply(400, {"error": "invalid_request"})
        with self.state.lock:
            self.state.challenge = query["code_challenge"]
            self.state.redirect_uri = redirect
        state = "forged-" + query["state"] if args.scenario == "wrongstate" else query["state"]
        target = redirect + "?" + urllib.parse.urlencode({"code": args.code, "state": state})
        self.reply(302, b"", {"Location": target}, "text/plain")

    def do_POST(self):
        args = self.state.args
        url = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        if url.path == "/token":
            form = dict(urllib.parse.parse_qsl(body.decode()))
            self.record(form=form)
            if form.get("client_id") != args.client_id or form.get("client_secret") != args.client_secret:
                return self.reply(401, {"error": "invalid_client"})
            grant = form.get("grant_type")
            if grant == "authorization_code":
                with self.state.lock:
                    good = (form.get("code") == args.code
                            and form.get("redirect_uri") == self.state.redirect_uri
                            and self.state.challenge is not None
                            and s256(form.get("code_verifier", "")) == self.state.challenge)
                if args.scenario == "refuse" or not good:
                    return self.reply(400, {"error": "invalid_grant"})
                return self.reply(200, {"access_token": args.access, "refresh_token": args.refresh,
                                        "expires_in": 3599, "token_type": "Bearer"})
            if grant == "refresh_token":
                if form.get("refresh_token") != args.refresh:
                    return self.reply(400, {"error": "invalid_grant"})
                return self.reply(200, {"access_token": args.access, "expires_in": 3599,
                                        "token_type": "Bearer"})
            return self.reply(400, {"error": "unsupported_grant_type"})
        if url.path == "/upload/youtube/v3/videos":
            query = dict(urllib.parse.parse_qsl(url.query))
            try:
                meta = json.loads(body)
            except ValueError:
                meta = None
            self.record(meta=meta, bearer=self.bearer_ok(),
                        uploadLength=self.headers.get("X-Upload-Content-Length"),
                        uploadType=self.headers.get("X-Upload-Content-Type"))
            if not self.bearer_ok() or args.scenario == "apirefuses":
                return self.reply(401, {"error": {"code": 401}})
            if query.get("uploadType") != "resumable" or not isinstance(meta, dict):
                return self.reply(400, {"error": {"code": 400}})
            with self.state.lock:
                # a new upload: sessions follow one another
                self.state.total = int(self.headers.get("X-Upload-Content-Length"))
                self.state.received = bytearray()
            scheme = "http" if args.scenario == "httplocation" else "https"
            location = "%s://127.0.0.1:%d/upload/youtube/v3/videos?uploadType=resumable&upload_id=s1" % (
                scheme, self.state.port)
            return self.reply(200, b"", {"Location": location}, "text/plain")
        self.record()
        self.reply(404, {"error": "not_found"})

    def finished_reply(self):
        with open(self.state.args.out, "wb") as f:
            f.write(self.state.received)
        self.reply(200, {"id": "vid_Test-123", "kind": "youtube#video"})

    def do_PUT(self):
        state = self.state
        content_range = self.headers.get("Content-Range")
        length = int(self.headers.get("Content-Length") or 0)
        self.record(contentRange=content_range, contentLength=length, bearer=self.bearer_ok())
        if urllib.parse.urlsplit(self.path).path != "/upload/youtube/v3/videos" or state.total is None:
            return self.reply(404, {"error": "no such upload"})
        total = state.total
        if content_range == "bytes */%d" % total:
            if len(state.received) == total:
                return self.finished_reply()
            headers = {"Range": "bytes=0-%d" % (len(state.received) - 1)} if state.received else {}
            return self.reply(308, b"", headers, "text/plain")
        start = 0
        if content_range:
            start = int(content_range.split(" ")[1].split("-")[0])
        if start != len(state.received) or start + length != total:
            self.read_body()
            return self.reply(400, {"error": "range does not follow what was received"})
        drop_at = total // 2 if state.args.scenario == "drop" and not state.dropped else None
        left = length
        while left > 0:
            want = min(65536, left)
            if drop_at is not None:
                want = min(want, drop_at - len(state.received))
                if want <= 0:
                    # a connection lost in the middle: no answer, bytes up to here are kept
                    state.dropped = True
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
            chunk = self.rfile.read(want)
            if not chunk:
                return
            state.received += chunk
            left -= len(chunk)
        if len(state.received) == total:
            return self.finished_reply()
        headers = {"Range": "bytes=0-%d" % (len(state.received) - 1)}
        self.reply(308, b"", headers, "text/plain")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--scenario", default="success",
                        choices=["success", "drop", "refuse", "wrongstate", "httplocation",
                                 "apirefuses"])
    parser.add_argument("--client-id", required=True)
    parser.add_argument("--client-secret", required=True)
    parser.add_argument("--code", required=True)
    parser.add_argument("--access", required=True)
    parser.add_argument("--refresh", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    _, cert_path, key_path = make_certificates(args.dir)
    open(args.record, "w").close()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.state = State(args)
    server.state.port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.state.port, flush=True)

    # stop when the test closes our input or goes away, or after the lifetime at the latest
    stopper = threading.Thread(target=lambda: sys.stdin.read(), daemon=True)
    stopper.start()
    stopper.join(args.lifetime)
    server.shutdown()


if __name__ == "__main__":
    main()
