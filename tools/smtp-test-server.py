#!/usr/bin/python3
"""A local SMTP server for the monitor's tests (aiosmtpd).

smtp-test-server.py PORTFILE MAILDIR
Listens on 127.0.0.1 at a free port, writes the port to PORTFILE once it
accepts connections, stores every message as MAILDIR/N.eml and counts
connections in MAILDIR/connections. Runs until terminated.
"""
import os
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP

port_file, mail_dir = sys.argv[1], sys.argv[2]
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


class Store:
    async def handle_DATA(self, server, session, envelope):
        with lock:
            state["messages"] += 1
            n = state["messages"]
            path = os.path.join(mail_dir, "%d.eml" % n)
            with open(path + ".tmp", "wb") as f:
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
controller = CountingController(Store(), hostname="127.0.0.1", port=port)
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
