"""End-to-end harness of the phone server: the built phone-test-server (the real server over recording
hosts) started with a settings file in a scratch folder, driven over real loopback sockets.

- `TestServer(config)`: starts the program; `status` is the pairing information it printed first,
  `port` the bound port. `host_calls()` gives the host calls it printed, `log()` its standard error,
  `command(line)` writes a standard-input command ("disconnect_all", "apps_changed", "status", "stop").
- `RawClient(port)`: a WebSocket client on a plain socket that sends exactly the bytes a case asks for
  (masked or not, fragmented, oversized) and reads frames back.
- `wait_for`: polls with generous windows; cases assert orders and wide windows, never tight timings.

The program comes from the environment (ctest sets it): ZX_PHONE_TEST_SERVER.
"""

import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

SERVER = os.environ.get("ZX_PHONE_TEST_SERVER", "phone-test-server")
QR_TOOL = os.environ.get("ZX_QR_TOOL", "phone-qr-tool")
TOKEN = "0123456789abcdef"
START_WINDOW_S = 60.0
EVENT_WINDOW_S = 15.0
KEY = "dGhlIHNhbXBsZSBub25jZQ=="
ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="
PAIRING_HELLO = b'{"data":{"auth_required":true,"protocol":2,"server_app":"zentravox"},"type":"hello","v":2}'


def wait_for(predicate, timeout_s=EVENT_WINDOW_S, interval_s=0.05):
    deadline = time.monotonic() + timeout_s
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval_s)


class TestServer:
    def __init__(self, config=None, bind="127.0.0.1"):
        self.dir = tempfile.mkdtemp(prefix="zx-phone-e2e-")
        self.config_path = os.path.join(self.dir, "phone-remote.json")
        if config is None:
            config = {"token": TOKEN}
        with open(self.config_path, "w", encoding="utf-8") as f:
            f.write(config if isinstance(config, str) else json.dumps(config))
        args = [SERVER, "--config", self.config_path]
        if bind:
            args += ["--bind", bind]
        self._stderr = open(os.path.join(self.dir, "stderr.txt"), "wb")
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr)
        self._lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        first = wait_for(lambda: self.objects(), START_WINDOW_S)
        if not first:
            raise RuntimeError("phone-test-server printed nothing: " + self.log())
        self.start_error = first[0].get("error")
        if self.start_error is not None:
            # A failed start prints its message, then the pairing information.
            first = wait_for(lambda: len(self.objects()) >= 2 and self.objects(), START_WINDOW_S)
        self.status = first[-1]
        self.port = self.status["port"]

    def _read(self):
        for raw in self.proc.stdout:
            try:
                value = json.loads(raw)
            except ValueError:
                continue
            with self._lock:
                self._lines.append(value)

    def lines(self):
        with self._lock:
            return list(self._lines)

    def objects(self):
        return [line for line in self.lines() if isinstance(line, dict)]

    def host_calls(self, op=None):
        return [line for line in self.lines() if isinstance(line, list) and (op is None or line[0] == op)]

    def log(self):
        self._stderr.flush()
        with open(os.path.join(self.dir, "stderr.txt"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def command(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def fresh_status(self):
        count = len(self.objects())
        self.command("status")
        found = wait_for(lambda: len(self.objects()) > count)
        return self.objects()[-1] if found else None

    def saved_config(self):
        with open(self.config_path, encoding="utf-8") as f:
            return json.load(f)

    def terminate(self, timeout_s=60.0):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout_s)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(30)
        for stream in (self.proc.stdin, self.proc.stdout, self._stderr):
            try:
                stream.close()
            except OSError:
                pass
        if not os.environ.get("ZX_E2E_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)


def upgrade_request(port, extra=b"", key=KEY, upgrade=b"Upgrade: WebSocket\r\n"):
    return (b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port + upgrade + b"Connection: Upgrade\r\n"
            b"Sec-WebSocket-Key: " + key.encode() + b"\r\nSec-WebSocket-Version: 13\r\n" + extra + b"\r\n")


def switching_protocols(key=KEY):
    return (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            b"Sec-WebSocket-Accept: " + ACCEPT.encode() + b"\r\n\r\n")


def frame(opcode, payload, fin=True, mask=True, length_form=None):
    """A client frame; `length_form` 16 or 64 forces that length encoding."""
    first = (0x80 if fin else 0) | opcode
    n = len(payload)
    mask_bit = 0x80 if mask else 0
    if length_form == 64 or (length_form is None and n > 0xFFFF):
        header = bytes([first, mask_bit | 127]) + struct.pack(">Q", n)
    elif length_form == 16 or (length_form is None and n > 125):
        header = bytes([first, mask_bit | 126]) + struct.pack(">H", n)
    else:
        header = bytes([first, mask_bit | n])
    if not mask:
        return header + payload
    key = os.urandom(4)
    return header + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def text_frame(message, **kw):
    return frame(1, json.dumps(message).encode() if not isinstance(message, bytes) else message, **kw)


class RawClient:
    def __init__(self, port, request=None, timeout_s=EVENT_WINDOW_S):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout_s)
        self.buffer = b""
        if request is not None:
            self.sock.sendall(request)

    @classmethod
    def upgraded(cls, port, extra=b""):
        client = cls(port, upgrade_request(port, extra))
        head = client.read_until(b"\r\n\r\n")
        if head != switching_protocols():
            raise AssertionError("unexpected upgrade reply: %r" % head)
        return client

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buffer += chunk

    def read_until(self, marker):
        while marker not in self.buffer:
            self._fill()
        at = self.buffer.index(marker) + len(marker)
        out, self.buffer = self.buffer[:at], self.buffer[at:]
        return out

    def read_all(self, timeout_s=EVENT_WINDOW_S):
        self.sock.settimeout(timeout_s)
        try:
            while True:
                self._fill()
        except EOFError:
            pass
        out, self.buffer = self.buffer, b""
        return out

    def _take(self, n):
        while len(self.buffer) < n:
            self._fill()
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def raw_frame(self, timeout_s=EVENT_WINDOW_S):
        """(header bytes, opcode, payload) of the next server frame; EOFError at the end."""
        self.sock.settimeout(timeout_s)
        head = self._take(2)
        n = head[1] & 0x7F
        extra = b""
        if n == 126:
            extra = self._take(2)
            n = struct.unpack(">H", extra)[0]
        elif n == 127:
            extra = self._take(8)
            n = struct.unpack(">Q", extra)[0]
        return head + extra, head[0] & 0x0F, self._take(n)

    def message(self, timeout_s=EVENT_WINDOW_S):
        """The next text message as JSON, skipping nothing."""
        _, opcode, payload = self.raw_frame(timeout_s)
        if opcode != 1:
            raise AssertionError("expected a text frame, got opcode %d (%r)" % (opcode, payload))
        return json.loads(payload)

    def send(self, data):
        self.sock.sendall(data)

    def send_json(self, message):
        self.send(text_frame(message))

    def pair(self, client="ios", token=TOKEN, features=None):
        """Pairs; gives the ack and the full hello."""
        self.message()  # the pairing hello
        data = {"token": token, "client": client}
        if features is not None:
            data["features"] = features
        self.send_json({"v": 2, "type": "client_hello", "id": "h1", "data": data})
        return self.message(), self.message()

    def is_closed(self, timeout_s=EVENT_WINDOW_S):
        """True once the server ends the connection (frames before the end are skipped)."""
        self.sock.settimeout(timeout_s)
        try:
            while True:
                self._fill()
                self.buffer = b""
        except EOFError:
            return True
        except socket.timeout:
            return False
        except OSError:
            return True

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
