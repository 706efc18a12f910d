# An HTTPS server for tests, on 127.0.0.1 and an ephemeral port, with certificates the test makes.
#
#   make_certificates(folder, dns_names)  writes into folder:
#       ca.pem          the authority the test trusts (give it to the client as its CA file)
#       server.pem      certificate and key for 127.0.0.1, localhost and dns_names, signed by it
#       untrusted.pem   the same names, signed by an authority nobody trusts
#   serve(handler_class, certificate, lifetime, on_port)
#       listens, tells on_port its port, prints "port N" on stdout, serves each connection on a thread of its own and
#       prints "tls-failed" for a handshake that does not complete. It stops when its standard
#       input closes (the test went away) or after lifetime seconds, whichever comes first.
#
# Run as a program: loopback_https.py certificates FOLDER [DNS-NAME...]
import datetime
import http.server
import ipaddress
import os
import ssl
import sys
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def _name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def _authority(title, now):
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(_name(title)).issuer_name(_name(title))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                         content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False,
                                         encipher_only=False, decipher_only=False), critical=True)
            .sign(key, hashes.SHA256()))
    return key, cert


def _server(ca_key, ca_cert, dns_names, now):
    key = ec.generate_private_key(ec.SECP256R1())
    names = [x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.DNSName("localhost")]
    names += [x509.DNSName(n) for n in dns_names]
    cert = (x509.CertificateBuilder()
            .subject_name(_name("127.0.0.1")).issuer_name(ca_cert.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    return (cert.public_bytes(serialization.Encoding.PEM)
            + key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption()))


def make_certificates(folder, dns_names=()):
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key, ca_cert = _authority("Stillcast test authority", now)
    other_key, other_cert = _authority("Someone else", now)
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca_cert.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, "server.pem"), "wb") as f:
        f.write(_server(ca_key, ca_cert, dns_names, now))
    with open(os.path.join(folder, "untrusted.pem"), "wb") as f:
        f.write(_server(other_key, other_cert, dns_names, now))


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class _TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, handler_class, context):
        super().__init__(("127.0.0.1", 0), handler_class)
        self.context = context

    # the handshake runs on the connection's own thread: a client that never completes it holds
    # no one else up
    def finish_request(self, request, client_address):
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            say("tls-failed")
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        say("handler-error %s" % (sys.exc_info()[1],))


def serve(handler_class, certificate, lifetime=120.0, on_port=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate)
    server = _TlsServer(handler_class, context)

    def read_stdin():
        for _ in sys.stdin:
            pass
        os._exit(0)

    threading.Thread(target=read_stdin, daemon=True).start()
    threading.Timer(lifetime, lambda: os._exit(4)).start()
    if on_port:
        on_port(server.server_address[1])
    say("port %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "certificates":
        make_certificates(sys.argv[2], sys.argv[3:])
    else:
        sys.exit("usage: loopback_https.py certificates FOLDER [DNS-NAME...]")
