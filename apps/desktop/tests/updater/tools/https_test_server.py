#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the updater's tests.

Usage: https_test_server.py CERT KEY ROUTES LOG

Prints the chosen port on the first line of standard output. Every request re-reads ROUTES (a JSON
object from a request path, query included, to a route) and appends {"path", "headers"} as one JSON
line to LOG. A route may hold:
  status          status code (200)
  head_delay_ms   pause before the status line
  headers         extra response headers
  body            text body;  body_size: that many bytes of a repeating pattern;  body_file: a file
  length          "exact" (default), "none" (no length, the connection closes after the body),
                  "chunked", or a number announced in place of the true length
  piece_size      bytes per write (65536);  piece_delay_ms: pause between pieces
  hold_after      stop sending after this many body bytes and keep the connection open (hold_ms, 30000)
"""
import functools
import http.server
import json
import ssl
import sys
import threading
import time

CERT, KEY, ROUTES, LOG = sys.argv[1:5]
LOG_LOCK = threading.Lock()
PATTERN = bytes(range(256)) * 256


@functools.lru_cache(maxsize=4)
def pattern_bytes(size):
    out = bytearray()
    while len(out) < size:
        out += PATTERN[: size - len(out)]
    return bytes(out)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with LOG_LOCK, open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        with open(ROUTES, encoding="utf-8") as f:
            route = json.load(f).get(self.path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        time.sleep(route.get("head_delay_ms", 0) / 1000)
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        elif "body_size" in route:
            body = pattern_bytes(route["body_size"])
        else:
            body = route.get("body", "").encode("utf-8")
        length = route.get("length", "exact")
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if length == "exact":
            self.send_header("Content-Length", str(len(body)))
        elif length == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        elif length == "none":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            # A false length: the connection ends after the true body.
            self.send_header("Content-Length", str(length))
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.send_body(route, body, length == "chunked")

    def send_body(self, route, body, chunked):
        piece = route.get("piece_size", 65536)
        delay = route.get("piece_delay_ms", 0) / 1000
        hold_after = route.get("hold_after")
        sent = 0
        try:
            while sent < len(body):
                if hold_after is not None and sent >= hold_after:
                    self.wfile.flush()
                    time.sleep(route.get("hold_ms", 30000) / 1000)
                    return
                end = min(len(body), sent + piece)
                if hold_after is not None:
                    end = min(end, max(hold_after, sent + 1))
                chunk = body[sent:end]
                if chunked:
                    self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                else:
                    self.wfile.write(chunk)
                sent = end
                if delay:
                    self.wfile.flush()
                    time.sleep(delay)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
