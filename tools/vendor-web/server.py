#!/usr/bin/python3
"""The vendor web service of the sandbox world: static files over HTTPS (and plain HTTP, so that
clients can be shown to refuse it), with faults that tests switch on per path.

The control file is a JSON object, re-read on every request, mapping a request path (as sent, or
percent-decoded) to a behaviour:

    {"/tern_default_update_rw/new_info.txt": {"delay": 3}}

    delay: seconds    answer normally after this pause
    status: code      answer with this status and an HTML error page
    invalid_utf8: true  answer 200 with a body that is not valid UTF-8
    hang: true        read the request, then never answer (until the client gives up)
    close: true       read the request, then close the connection at once
    redirect: url     answer 302 with this Location
    chunked: true     send the file chunked, without a Content-Length

Every request line is appended to the access log, so tests can see what path a client asked for.
"""

import argparse
import http.server
import json
import os
import pwd
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse

HANG_LIMIT = 600  # seconds; a hung request never outlives the world by much


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "vendor-web"
    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        self.server.log("%s %s" % (self.address_string(), format % args))

    def behaviour(self):
        try:
            with open(self.server.control, encoding="utf-8") as f:
                rules = json.load(f)
        except (OSError, ValueError):
            return {}
        if not isinstance(rules, dict):
            return {}
        raw = self.path.split("?", 1)[0].split("#", 1)[0]
        rule = rules.get(raw, rules.get(urllib.parse.unquote(raw)))
        return rule if isinstance(rule, dict) else {}

    def do_GET(self):
        self.server.log("GET %s" % self.path)
        rule = self.behaviour()
        if rule.get("close"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if rule.get("hang"):
            self.close_connection = True
            self.wait_for_client_to_leave()
            return
        delay = rule.get("delay")
        if isinstance(delay, (int, float)) and delay > 0:
            time.sleep(delay)
        if "redirect" in rule:
            self.send_response(302)
            self.send_header("Location", str(rule["redirect"]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if isinstance(rule.get("status"), int):
            self.send_error(rule["status"])
            return
        if rule.get("invalid_utf8"):
            # Carries both markers that removal clients look for, so only decoding can reject it.
            self.send_bytes(b"rm -rf ~/Library/Caches/\xff\xfe\n#END \xc3\x28\n", "text/plain")
            return
        if rule.get("chunked"):
            self.send_chunked()
            return
        super().do_GET()

    def do_HEAD(self):
        self.send_error(405)

    def send_head(self):
        # A real service shows no folder listings, only a folder's index page.
        path = self.translate_path(self.path)
        if os.path.isdir(path) and not os.path.isfile(os.path.join(path, "index.html")):
            self.send_error(404)
            return None
        return super().send_head()

    def send_bytes(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_chunked(self):
        path = self.translate_path(self.path)
        try:
            f = open(path, "rb")
        except OSError:
            self.send_error(404)
            return
        with f:
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            while True:
                block = f.read(64 * 1024)
                if not block:
                    break
                self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
            self.wfile.write(b"0\r\n\r\n")

    def wait_for_client_to_leave(self):
        end = time.monotonic() + HANG_LIMIT
        sock = self.connection
        while time.monotonic() < end:
            readable, _, _ = select.select([sock], [], [], 1.0)
            if not readable:
                continue
            try:
                if not sock.recv(4096):
                    return
            except (OSError, ssl.SSLError):
                return


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, address, directory, control, log_file, tls_context):
        self.directory = directory
        self.control = control
        self.log_file = log_file
        self.log_lock = threading.Lock()
        self.tls_context = tls_context
        super().__init__(address, lambda *a: Handler(*a, directory=directory))

    def log(self, line):
        with self.log_lock:
            self.log_file.write("%s %s\n" % (time.strftime("%H:%M:%S"), line))
            self.log_file.flush()

    def finish_request(self, request, client_address):
        # The handshake runs here, on the connection's own thread, so a client that never
        # completes it holds up no one else.
        if self.tls_context is not None:
            request.settimeout(30)
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (OSError, ssl.SSLError) as e:
                self.log("%s TLS handshake failed: %s" % (client_address[0], e))
                request.close()
                return
            request.settimeout(None)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        self.log("%s connection error: %s" % (client_address[0], sys.exc_info()[1]))


def drop_privileges(user):
    entry = pwd.getpwnam(user)
    os.setgroups([])
    os.setgid(entry.pw_gid)
    os.setuid(entry.pw_uid)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--root", required=True, help="document root")
    p.add_argument("--control", required=True, help="control file, re-read per request")
    p.add_argument("--log", required=True, help="access log")
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--https-port", type=int, default=443)
    p.add_argument("--http-port", type=int, default=80, help="0: no plain-HTTP listener")
    p.add_argument("--user", help="drop to this account once the sockets and key are loaded")
    args = p.parse_args()

    log_file = open(args.log, "a", encoding="utf-8")
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)

    # Loopback only: the service must never be reachable from outside the world.
    servers = [Server(("127.0.0.1", args.https_port), args.root, args.control, log_file, context)]
    if args.http_port:
        servers.append(Server(("127.0.0.1", args.http_port), args.root, args.control, log_file, None))
    if args.user:
        drop_privileges(args.user)
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    servers[0].log("serving %s on 127.0.0.1:%d" % (args.root, args.https_port))
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
