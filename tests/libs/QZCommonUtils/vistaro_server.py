# The video service, its object storage and the image host of the client tests, on one loopback
# HTTPS port (tests/support/loopback_https.py). Prints one line per event on stdout:
#   request METHOD PATH            every request, before anything else is read
#   form ok | form mismatch TEXT   the create-task form against --expect-form
#   signed SIGNATURE               the storage signature a PUT carried
#   put ok BUCKET KEY BYTES        a PUT whose signature, token, date and bytes were right
#   put refused REASON             any other PUT (answered 403 as the storage does)
#   image ok TITLE BYTES | image refused REASON
#   login ok | login refused       a sign-in against --account
#   held                           --hold-file: a PUT or image upload waits after its first bytes
#                                  until that file exists, which it then removes
#   dying                          --die-after reached: the process ends at once
import argparse
import base64
import email.parser
import email.policy
import email.utils
import hashlib
import hmac
import json
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import loopback_https  # noqa: E402
from loopback_https import say  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--reply", help="file: the create-task reply body; @PORT@ becomes the port")
parser.add_argument("--reply-status", type=int, default=200)
parser.add_argument("--reply-location", help="a Location header for the create-task and image replies")
parser.add_argument("--expect-form", help="file: the JSON object the form must equal")
parser.add_argument("--credentials", help="file: JSON with access_id, access_secret, security_token")
parser.add_argument("--expect-file", help="the bytes a PUT or image upload must carry")
parser.add_argument("--die-after", type=int, default=0)
parser.add_argument("--image-reply", help="file: the image host's reply body")
parser.add_argument("--image-status", type=int, default=200)
parser.add_argument("--account", help="file: JSON with email, password, uid, nickname, token")
parser.add_argument("--hold-file", help="a file whose coming lets a held upload go on")
parser.add_argument("--lifetime", type=float, default=120.0)
args = parser.parse_args()


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


credentials = json.loads(read_file(args.credentials)) if args.credentials else {}
expected_bytes = read_file(args.expect_file) if args.expect_file else None
port = 0


class Handler(loopback_https.http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def answer(self, status, body, content_type="application/json", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def body(self, die_after=0, hold=False):
        length = int(self.headers.get("Content-Length", "-1"))
        if length < 0:
            return None
        data = bytearray()
        while len(data) < length:
            chunk = self.rfile.read(min(65536, length - len(data)))
            if not chunk:
                break
            data += chunk
            if hold and args.hold_file and len(data) == len(chunk):
                say("held")
                while not os.path.exists(args.hold_file):
                    time.sleep(0.02)
                os.remove(args.hold_file)
            if die_after and len(data) >= die_after:
                say("dying")
                os._exit(3)
        return bytes(data)

    def do_POST(self):
        say("request POST %s" % self.path)
        data = self.body(hold=self.path == "/upload") or b""
        if self.path == "/api/client?action=create-task":
            self.create_task(data)
        elif self.path == "/upload":
            self.image(data)
        elif self.path == "/passport/login":
            self.login(data)
        else:
            self.answer(404, b"{}")

    def create_task(self, data):
        if not self.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
            say("form mismatch content type %s" % self.headers.get("Content-Type"))
        form = dict(urllib.parse.parse_qsl(data.decode("utf-8"), keep_blank_values=True,
                                           strict_parsing=bool(data)))
        if args.expect_form:
            expected = json.loads(read_file(args.expect_form))
            if form == expected:
                say("form ok")
            else:
                missing = sorted(set(expected) - set(form))
                extra = sorted(set(form) - set(expected))
                changed = sorted(k for k in expected if k in form and form[k] != expected[k])
                say("form mismatch missing=%s extra=%s changed=%s" % (missing, extra, changed))
        reply = read_file(args.reply).replace(b"@PORT@", str(port).encode()) if args.reply else b"{}"
        extra = {"Location": args.reply_location.replace("@PORT@", str(port))} \
            if args.reply_location else None
        self.answer(args.reply_status, reply, extra=extra)

    def login(self, data):
        form = dict(urllib.parse.parse_qsl(data.decode("utf-8"), keep_blank_values=True))
        account = json.loads(read_file(args.account)) if args.account else {}
        if account and form.get("email") == account.get("email") \
                and form.get("password") == account.get("password"):
            say("login ok")
            reply = {"state": 1, "data": {k: account.get(k, "")
                                          for k in ("uid", "email", "nickname", "token")}}
        else:
            say("login refused")
            reply = {"state": 0, "info": "Wrong e-mail address or password."}
        self.answer(200, json.dumps(reply).encode())

    def do_PUT(self):
        say("request PUT %s" % self.path)
        host = self.headers.get("Host", "")
        name = host.rsplit(":", 1)[0]
        path = urllib.parse.urlsplit(self.path).path
        if name.endswith(".localhost"):
            bucket, key = name[: -len(".localhost")], path[1:]
        else:
            bucket, _, key = path[1:].partition("/")
        key = urllib.parse.unquote(key, errors="strict")
        date = self.headers.get("Date", "")
        content_type = self.headers.get("Content-Type", "")
        token = self.headers.get("x-oss-security-token", "")
        authorization = self.headers.get("Authorization", "")
        data = self.body(args.die_after, hold=True)

        oss_headers = sorted((k.lower(), v.strip()) for k, v in self.headers.items()
                             if k.lower().startswith("x-oss-"))
        string_to_sign = "PUT\n%s\n%s\n%s\n%s/%s/%s" % (
            self.headers.get("Content-MD5", ""), content_type, date,
            "".join("%s:%s\n" % kv for kv in oss_headers), bucket, key)
        digest = hmac.new(credentials.get("access_secret", "").encode(),
                          string_to_sign.encode("utf-8"), hashlib.sha1).digest()
        signature = base64.b64encode(digest).decode()
        given = authorization[len("OSS "):].partition(":")[2] if authorization.startswith("OSS ") else ""
        if given:
            say("signed %s" % given)

        reason = None
        try:
            age = abs(time.time() - email.utils.parsedate_to_datetime(date).timestamp())
        except (TypeError, ValueError):
            age = None
        if data is None:
            reason = "no Content-Length"
        elif authorization != "OSS %s:%s" % (credentials.get("access_id"), signature):
            reason = "SignatureDoesNotMatch"
        elif token != credentials.get("security_token"):
            reason = "InvalidSecurityToken"
        elif age is None or age > 900 or not date.endswith(" GMT"):
            reason = "RequestTimeTooSkewed"
        elif expected_bytes is not None and data != expected_bytes:
            reason = "BadDigest %d bytes" % len(data)
        if reason:
            say("put refused %s" % reason)
            # as the storage answers: it quotes what it signed and what it was given
            xml = ("<?xml version=\"1.0\"?><Error><Code>%s</Code><Message>refused</Message>"
                   "<StringToSign>%s</StringToSign><SignatureProvided>%s</SignatureProvided>"
                   "<OSSAccessKeyId>%s</OSSAccessKeyId></Error>"
                   % (reason.split()[0], string_to_sign, given, credentials.get("access_id")))
            self.answer(403, xml.encode(), "application/xml")
            return
        say("put ok %s %s %d" % (bucket, urllib.parse.quote(key), len(data)))
        self.answer(200, b"", "application/xml", {"ETag": '"%s"' % hashlib.md5(data).hexdigest()})

    def image(self, data):
        content_type = self.headers.get("Content-Type", "")
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + data)
        parts = {}
        if message.is_multipart():
            for part in message.iter_parts():
                parts[part.get_param("name", header="content-disposition")] = part.get_payload(
                    decode=True)
        if "file" not in parts:
            say("image refused no file part")
        elif expected_bytes is not None and parts["file"] != expected_bytes:
            say("image refused %d bytes" % len(parts["file"]))
        else:
            say("image ok %s %d" % (urllib.parse.quote(parts.get("title", b"").decode()),
                                    len(parts["file"])))
        body = read_file(args.image_reply) if args.image_reply else b""
        extra = {"Location": args.reply_location.replace("@PORT@", str(port))} \
            if args.reply_location else None
        self.answer(args.image_status, body, "text/plain; charset=utf-8", extra)


def listening(number):
    global port
    port = number


loopback_https.serve(Handler, args.cert, args.lifetime, listening)
