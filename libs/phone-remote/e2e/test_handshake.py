"""The upgrade as a raw socket sees it: the exact replies, the browser Origin rule, the head limit, and the
cap on simultaneous connections."""

import socket
import time
import unittest

from phone_e2e import (PAIRING_HELLO, RawClient, TestServer, switching_protocols, upgrade_request, wait_for)

FORBIDDEN = (b"HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
             b"WebSocket origin not allowed")
UPGRADE_REQUIRED = (b"HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
                    b"WebSocket upgrade required")
HEAD_TOO_LARGE = b"HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"


class HandshakeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()
        cls.port = cls.server.port

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def exchange(self, request):
        client = RawClient(self.port, request)
        try:
            return client.read_all()
        finally:
            client.close()

    def test_upgrade_gets_the_exact_reply_then_the_pairing_hello(self):
        own = [b"", b"Origin: http://127.0.0.1:%d\r\n" % self.port, b"Origin: ZENTRAVOX://localhost\r\n"]
        for origin in own:
            with self.subTest(origin=origin):
                client = RawClient(self.port, upgrade_request(self.port, origin))
                self.assertEqual(client.read_until(b"\r\n\r\n"), switching_protocols())
                header, opcode, payload = client.raw_frame()
                self.assertEqual(header[0], 0x81)
                self.assertEqual(payload, PAIRING_HELLO)
                client.close()

    def test_foreign_origins_are_forbidden(self):
        for origin in [b"Origin: http://evil.example\r\n", b"Origin: null\r\n",
                       b"Origin: http://127.0.0.1:%d\r\n" % (self.port + 1),
                       b"Origin: zentravox://localhost\r\nOrigin: zentravox://localhost\r\n"]:
            with self.subTest(origin=origin):
                self.assertEqual(self.exchange(upgrade_request(self.port, origin)), FORBIDDEN)
        # Nothing of a refused upgrade was registered.
        self.assertEqual(self.server.fresh_status()["clients"], [])

    def test_requests_without_upgrade_or_key_are_refused(self):
        self.assertEqual(self.exchange(upgrade_request(self.port, upgrade=b"")), UPGRADE_REQUIRED)
        self.assertEqual(self.exchange(upgrade_request(self.port, key="")), UPGRADE_REQUIRED)

    def test_head_limit(self):
        base = upgrade_request(self.port)
        filler = b"X-Fill: " + b"a" * (16384 - len(base) - len(b"X-Fill: \r\n")) + b"\r\n"
        exact = base[:-2] + filler + b"\r\n"
        self.assertEqual(len(exact), 16384)
        client = RawClient(self.port, exact)
        self.assertEqual(client.read_until(b"\r\n\r\n"), switching_protocols())
        client.close()
        endless = b"GET / HTTP/1.1\r\nX-Fill: " + b"b" * (16384 - 24)
        self.assertEqual(len(endless), 16384)
        self.assertEqual(self.exchange(endless), HEAD_TOO_LARGE)

    def test_ninth_connection_is_closed_at_once(self):
        held = [socket.create_connection(("127.0.0.1", self.port)) for _ in range(8)]
        try:
            time.sleep(1.0)
            ninth = RawClient(self.port, upgrade_request(self.port))
            started = time.monotonic()
            self.assertEqual(ninth.read_all(timeout_s=5), b"")
            self.assertLess(time.monotonic() - started, 4.0)
            self.assertIn("握手前并发连接数已满（8）", self.server.log())
        finally:
            for s in held:
                s.close()
        # The slots come back once those connections end.
        def upgraded():
            try:
                client = RawClient(self.port, upgrade_request(self.port))
                ok = client.read_until(b"\r\n\r\n") == switching_protocols()
                client.close()
                return ok
            except (EOFError, OSError):
                return False
        self.assertTrue(wait_for(upgraded))


if __name__ == "__main__":
    unittest.main()
