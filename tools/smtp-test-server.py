#!/usr/bin/python3
"""A local SMTP server for the monitor's tests (aiosmtpd).

smtp-test-server.py PORTFILE MAILDIR [--tls CERT KEY] [--auth USER PASSWORD]
Listens on 127.0.0.1 at a free port, writes the port to PORTFILE once it
accepts connections, stores every message as MAILDIR/N.eml (with
X-TLS: yes or no) and counts connections in MAILDIR/connections. Runs
until terminated.

--tls offers STARTTLS with that certificate. --auth offers AUTH PLAIN and
LOGIN on plain and encrypted links alike, so that a client that logs in
without encryption is caught: each attempt appends "tls" or "plain" and
"ok" or "denied" to MAILDIR/auth.
"""
import argparse
import os
import signal
import socket
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

parser = argparse.ArgumentParser()
parser.add_argument("port_file")
parser.add_argument("mail_dir")
parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
parser.add_argument("--auth", nargs=2, metavar=("USER", "PASSWORD"))
options = parser.parse_args()
port_file, mail_dir = options.port_file, options.mail_dir
os.makedirs(mail_dir, exist_ok=True)
lock = threading.Lock()
state = {"messages": 0, "connections": 0}


def write_count(name, value):
    path = os.path.join(mail_dir, name)
    with open(path + ".tmp", "w") as f:
        f.write(str(value))
    os.replace(path + ".tmp", path)


class CountingSMTP(SMTP):
    def connection_made(self, transport):
        with lock:
            state["connections"] += 1
            write_count("connections", state["connections"])
        super().connection_made(transport)


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (auth_data.login.decode(), auth_data.password.decode()) == tuple(options.auth)
    with lock, open(os.path.join(mail_dir, "auth"), "a") as f:
        f.write("%s %s\n" % ("tls" if session.ssl is not None else "plain", "ok" if ok else "denied"))
    return AuthResult(success=ok)


class Store:
    async def handle_DATA(self, server, session, envelope):
        with lock:
            state["messages"] += 1
            n = state["messages"]
            path = os.path.join(mail_dir, "%d.eml" % n)
            with open(path + ".tmp", "wb") as f:
                f.write(b"X-TLS: " + (b"yes" if session.ssl is not None else b"no") + b"\r\n")
                f.write(b"X-Envelope-From: " + envelope.mail_from.encode() + b"\r\n")
                f.write(b"X-Envelope-To: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n")
                f.write(envelope.original_content)
            os.replace(path + ".tmp", path)
        return "250 OK"


class CountingController(Controller):
    def factory(self):
        return CountingSMTP(self.handler, **self.SMTP_kwargs)


probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
write_count("connections", 0)
smtp_options = {}
if options.tls:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(*options.tls)
    smtp_options["tls_context"] = context
if options.auth:
    smtp_options.update(authenticator=authenticate, auth_require_tls=False)
controller = CountingController(Store(), hostname="127.0.0.1", port=port, **smtp_options)
controller.start()
# start() connects once itself to see that the server runs: not a client.
with lock:
    state["connections"] = 0
    write_count("connections", 0)
with open(port_file + ".tmp", "w") as f:
    f.write(str(port))
os.replace(port_file + ".tmp", port_file)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
signal.signal(signal.SIGINT, lambda *_: stop.set())
stop.wait()
controller.stop()
